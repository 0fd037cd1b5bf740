// The bodies the host receives records for, in the order the data sets hand them over, each found in
// constant time by its place or by its kind, id and occurrence (the how-manieth body of that kind with that
// id), so a body whose kind and id an earlier one has can be asked for too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "file/FramePlan.h"
#include "records/HostBodies.h"

namespace kvdtool {

class BodyList {
public:
    explicit BodyList(const kvd::FramePlan& plan);

    std::size_t Size() const { return bodies.size(); }
    std::span<const kvd::HostBody> All() const { return bodies; }
    const kvd::HostBody& At(std::size_t body) const { return bodies[body]; }
    // How many bodies before this one have its kind and id.
    std::size_t Occurrence(std::size_t body) const { return occurrence[body]; }
    // How many bodies have the kind and id.
    std::size_t Count(bool flexible, std::int32_t id) const;
    // The place of the occurrence-th body (from 0) with the kind and id, or nothing.
    std::optional<std::size_t> Find(bool flexible, std::int32_t id, std::size_t occurrence = 0) const;
    // The place of the body whose modal values the modal queries answer for this one (records/HostBodies.h,
    // ModesSource); nothing for a rigid part.
    std::optional<std::size_t> ModesSource(std::size_t body) const;

private:
    // Where a kind and id's bodies lie in byKey.
    struct Range {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    static std::uint64_t Key(bool flexible, std::int32_t id);
    const Range* RangeOf(bool flexible, std::int32_t id) const;

    std::vector<kvd::HostBody> bodies;
    std::vector<std::size_t> occurrence;  // per body
    std::vector<std::size_t> modesSource;  // per body, or kNoBlock
    std::vector<std::size_t> byKey;       // the bodies' places, grouped by kind and id, each group ascending
    std::unordered_map<std::uint64_t, Range> ranges;
};

}  // namespace kvdtool
