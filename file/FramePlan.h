// How each catalogue block's values are decoded: made once per file from the catalogue, so the
// frame reader never compares component names.
#pragma once

#include <cstdint>
#include <vector>

#include "file/EntityRecord.h"

namespace kvd {

// Where one component's value goes. For decoded blocks: a pose field (x, y, z, e0..e3), a modal
// coordinate, or nowhere. For the marker-force block: a force or moment coordinate, or nowhere.
enum ValueSlot : std::uint8_t {
    kSlotX = 0,
    kSlotY,
    kSlotZ,
    kSlotE0,
    kSlotE1,
    kSlotE2,
    kSlotE3,
    kSlotIgnored = 7,
    kSlotModal = 8,
};
enum ForceSlot : std::uint8_t {
    kForceX = 0,
    kForceY,
    kForceZ,
    kMomentX,
    kMomentY,
    kMomentZ,
    kForceIgnored = 6,
};

// A run of consecutive modal components, whose values are copied to the modal list as one piece.
struct ModalRun {
    std::size_t first = 0;  // component index of the run's first value
    std::size_t count = 0;
};

// The component that fills a field; kNoComponent leaves it 0.0.
inline constexpr std::int64_t kNoComponent = -1;

struct BlockPlan {
    enum Kind : std::uint8_t { Decoded, MarkerForce, Passed };

    Kind kind = Passed;
    const EntityRecord* entity = nullptr;
    std::vector<std::int64_t> modalIndices;  // mode numbers of the modal components, in order
    std::uint64_t memberBytes = 0;           // 4 bytes per component
    // Decoded blocks: per pose field (ValueSlot order), the last component of that name, since a later
    // value overwrites an earlier one; and the modal components as runs, in component order.
    std::int64_t poseSources[kSlotIgnored] = {kNoComponent, kNoComponent, kNoComponent, kNoComponent,
                                              kNoComponent, kNoComponent, kNoComponent};
    std::vector<ModalRun> modalRuns;
    // Marker-force block: per force and moment coordinate (ForceSlot order), the last component of it.
    std::int64_t forceSources[kForceIgnored] = {kNoComponent, kNoComponent, kNoComponent,
                                                kNoComponent, kNoComponent, kNoComponent};
};

struct FramePlan {
    std::vector<BlockPlan> blocks;  // parallel to the catalogue
    std::size_t decodedBlocks = 0;
    const EntityRecord* markerForce = nullptr;  // the block planned as MarkerForce, if any
};

// Only the last block named "Marker Force" is planned as such: every earlier one would be
// overwritten by it, so its values are passed over like any other block's.
FramePlan MakeFramePlan(const std::vector<EntityRecord>& entities);

// The number after "q/" as the C library's atoi reads it (leading white space, a sign, decimal
// digits up to the first other character, 0 without digits), clamped to the int range where atoi
// would overflow.
std::int64_t ModeNumber(const char* text);

}  // namespace kvd
