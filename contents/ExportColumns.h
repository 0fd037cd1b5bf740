// The columns of kvd export's tables, known from the catalogue before the first row: the table of poses, its
// fixed columns named for what they hold, and the modal table, a column per mode number of the flexible bodies
// exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file/EntityRecord.h"
#include "file/FramePlan.h"
#include "records/HostBodies.h"

namespace kvdtool {

// The pose table's columns: relative translation in the file's length unit and the z-x-z angles in the unit
// asked for.
std::string FixedColumns(bool degrees);

// The columns of the file's own poses (kvd export --absolute): the position, then the Euler parameters, or the
// z-x-z angles of the orientation in the unit asked for.
std::string AbsoluteColumns(bool angles, bool degrees);

// The columns of a block's values (kvd export --block): the member's id, then each component by the name the
// file gives it, as a CSV field (ShownText, quoted where it holds a comma or a quote).
std::string BlockColumns(const kvd::EntityRecord& block);

// A CSV field of text: as it is, or in quotes with its quotes doubled where it holds a comma, a quote or a
// line break.
std::string CsvField(std::string_view text);

// The modal table's first columns, before the mode numbers' own.
inline constexpr const char* kModalFixedColumns = "simulation,step,time,kind,id";

// Whether the pose table of these bodies carries their mode columns too: only when every one of them is a
// flexible body, so that no row holds cells it has no value for (a rigid part has no modes).
bool PosesCarryModes(std::span<const kvd::HostBody> bodies);

// The modal queries answer a flexible body's id with the modes of the first block known by it, and every step
// is read against the one catalogue, so the mode numbers of a body are the same in every step. Columns are
// ascending by mode number, "q<number>"; a number that a body's block lists k > 1 times gets the columns
// "q<number>_2" to "q<number>_k", in component order.
class ModeColumns {
public:
    // One of a body's modal values: its column and its place among the body's values.
    struct Cell {
        std::size_t column = 0;
        std::size_t place = 0;
    };

    ModeColumns(const kvd::FramePlan& plan, std::span<const kvd::HostBody> bodies);

    std::size_t Count() const { return names.size(); }
    std::string_view Name(std::size_t column) const { return names[column]; }
    // Body b's modal values by ascending column; the body lacks the modes of the other columns.
    std::span<const Cell> Cells(std::size_t body) const {
        return std::span<const Cell>(cells).subspan(firstCell[body], firstCell[body + 1] - firstCell[body]);
    }
    // count commas, at most Count(): the separators before a run of cells.
    std::string_view Commas(std::size_t count) const { return std::string_view(commas).substr(0, count); }

private:
    std::vector<std::string> names;
    std::vector<Cell> cells;            // per body, by column
    std::vector<std::size_t> firstCell;  // per body, then the end
    std::string commas;
};

}  // namespace kvdtool
