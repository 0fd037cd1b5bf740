// The host's bodies and their lookup table, made once from the plan.
#include "contents/BodyList.h"

namespace kvdtool {

// Packs the kind into bit 32 and the id into the 32 bits below. The cast to unsigned keeps a
// negative id from spreading its sign into the kind bit: rigid -1 gives 0xFFFFFFFF, flexible 5
// gives 0x100000005.
std::uint64_t BodyList::Key(bool flexible, std::int32_t id) {
    return (std::uint64_t{flexible} << 32) | static_cast<std::uint32_t>(id);
}

BodyList::BodyList(const kvd::FramePlan& plan) {
    const std::size_t count = kvd::HostBodyCount(plan);
    bodies.reserve(count);
    occurrence.reserve(count);
    ranges.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        bodies.push_back(kvd::HostBodyAt(plan, k));
        // The first sight of a key makes a zeroed range, so the count before the increment is how
        // many earlier bodies share it: three alike get 0, 1 and 2.
        occurrence.push_back(ranges[Key(bodies.back().flexible, bodies.back().id)].count++);
    }
    // Each group's place in byKey, then the bodies in order into their groups.
    std::size_t first = 0;
    // The map's own order does not matter here, since the groups only have to lie end to end
    // without overlap.
    for (auto& [key, range] : ranges) {
        range.first = first;
        first += range.count;
    }
    byKey.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        byKey[ranges.at(Key(bodies[k].flexible, bodies[k].id)).first + occurrence[k]] = k;
    }
    // The bodies of one flexible id share their source, which is one of them.
    modesSource.assign(count, kvd::kNoBlock);
    for (const auto& [key, range] : ranges) {
        const kvd::HostBody& first = bodies[byKey[range.first]];
        if (!first.flexible) {
            continue;
        }
        const std::size_t block = kvd::ModesSource(plan, first).block;
        std::size_t source = kvd::kNoBlock;
        // Stops at the first body of the group that lies in the block the plan names; with no
        // match the whole group keeps kNoBlock, which the lookup turns into nothing.
        for (std::size_t k = range.first; k < range.first + range.count && source == kvd::kNoBlock; ++k) {
            source = bodies[byKey[k]].block == block ? byKey[k] : kvd::kNoBlock;
        }
        for (std::size_t k = range.first; k < range.first + range.count; ++k) {
            modesSource[byKey[k]] = source;
        }
    }
}

std::optional<std::size_t> BodyList::ModesSource(std::size_t body) const {
    return modesSource[body] == kvd::kNoBlock ? std::nullopt : std::optional<std::size_t>(modesSource[body]);
}

const BodyList::Range* BodyList::RangeOf(bool flexible, std::int32_t id) const {
    const auto found = ranges.find(Key(flexible, id));
    return found == ranges.end() ? nullptr : &found->second;
}

std::size_t BodyList::Count(bool flexible, std::int32_t id) const {
    const Range* range = RangeOf(flexible, id);
    return range == nullptr ? 0 : range->count;
}

// nth counts from 0, and the bound check keeps one that is too large from reading into the next
// group.
std::optional<std::size_t> BodyList::Find(bool flexible, std::int32_t id, std::size_t nth) const {
    const Range* range = RangeOf(flexible, id);
    if (range == nullptr || nth >= range->count) {
        return std::nullopt;
    }
    return byKey[range->first + nth];
}

}  // namespace kvdtool
