// The columns of kvd export's body rows: the fixed ones, named for what they hold, and one per mode number of
// the exported flexible bodies, known from the catalogue before the first row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file/FramePlan.h"
#include "records/HostBodies.h"

namespace kvdtool {

// The header's first columns, before the modal ones: relative translation in the file's length unit and the
// z-x-z angles in the unit asked for.
std::string FixedColumns(bool degrees);

// The modal queries answer a flexible body's id with the modes of the first block known by it, and every step
// is read against the one catalogue, so the mode numbers of a body are the same in every step. Columns are
// ascending by mode number, "q<number>"; a number that a body's block lists k > 1 times gets the columns
// "q<number>_2" to "q<number>_k", in component order.
class ModeColumns {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    ModeColumns(const kvd::FramePlan& plan, std::span<const kvd::HostBody> bodies);

    std::size_t Count() const { return names.size(); }
    std::string_view Name(std::size_t column) const { return names[column]; }
    // Where column's value sits among body b's modal values, or kNone when the body lacks that mode.
    std::size_t Place(std::size_t body, std::size_t column) const { return places[body * names.size() + column]; }

private:
    std::vector<std::string> names;
    std::vector<std::size_t> places;  // per body, per column
};

}  // namespace kvdtool
