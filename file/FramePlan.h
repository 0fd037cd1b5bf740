// How each catalogue block's values are decoded: made once per file from the catalogue, so the
// frame reader never compares component names.
#pragma once

#include <cstdint>
#include <vector>

#include "file/EntityRecord.h"
#include "file/FormatFacts.h"

namespace kvd {

// Where one component's value goes. For decoded blocks: a pose field (x, y, z, e0..e3), a modal
// coordinate, or nowhere. For the marker-force block: a force or moment coordinate, or nowhere.
// The pose fields and the force fields come first, so their counts size the per-field tables.
inline constexpr std::size_t kPoseFields = 7;
inline constexpr std::size_t kForceFields = 6;
enum ValueSlot : std::uint8_t {
    kSlotX = 0,
    kSlotY,
    kSlotZ,
    kSlotE0,
    kSlotE1,
    kSlotE2,
    kSlotE3,
    kSlotIgnored = kPoseFields,
    kSlotModal = 8,
};
enum ForceSlot : std::uint8_t {
    kForceX = 0,
    kForceY,
    kForceZ,
    kMomentX,
    kMomentY,
    kMomentZ,
    kForceIgnored = kForceFields,
};

// A run of consecutive modal components, whose values are copied to the modal list as one piece.
struct ModalRun {
    std::size_t first = 0;  // component index of the run's first value
    std::size_t count = 0;
};

// No block: a lookup that found none, or a place a block does not have.
inline constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);

// The component that fills a field; kNoComponent leaves it 0.0.
inline constexpr std::int64_t kNoComponent = -1;

struct BlockPlan {
    enum Kind : std::uint8_t { Decoded, MarkerForce, Passed };

    Kind kind = Passed;
    const EntityRecord* entity = nullptr;
    std::vector<std::int64_t> modalIndices;  // mode numbers of the modal components, in order
    std::uint64_t memberBytes = 0;           // 4 bytes per component
    std::uint64_t offset = 0;                // of the block's first value in a step's data block (saturated)
    std::size_t decoded = kNoBlock;          // Decoded blocks: index of the block in FrameRecord::blocks
    // Decoded blocks: per pose field (ValueSlot order), the last component of that name, since a later
    // value overwrites an earlier one; and the modal components as runs, in component order.
    std::int64_t poseSources[kPoseFields] = {kNoComponent, kNoComponent, kNoComponent, kNoComponent,
                                              kNoComponent, kNoComponent, kNoComponent};
    std::vector<ModalRun> modalRuns;
    // Decoded blocks: the first of seven consecutive components that are the pose fields' sources in
    // field order, or kNoComponent; such poses are decoded as one piece.
    std::int64_t poseRun = kNoComponent;
    // Marker-force block: per force and moment coordinate (ForceSlot order), the last component of it.
    std::int64_t forceSources[kForceFields] = {kNoComponent, kNoComponent, kNoComponent,
                                                kNoComponent, kNoComponent, kNoComponent};
};

// Where the values of member member of block start in a step's data block, counted from the data block's
// first byte (saturated): the layout every reader of single members reads by.
inline std::uint64_t MemberOffset(const BlockPlan& block, std::size_t member) {
    return SaturatingAdd(block.offset, SaturatingMultiply(block.memberBytes, member));
}

// One piece of a frame read: the members of a block to decode, or bytes to pass over. Blocks without
// members take no piece, and neighbouring bytes to pass over are one piece, so the per-frame work
// grows with what a frame holds, not with the number of blocks.
struct DecodeStep {
    std::size_t block = 0;    // index in FramePlan::blocks; for Passed pieces, of their first block
    std::size_t decoded = 0;  // Decoded blocks: index of the block in FrameRecord::blocks
    std::uint64_t skip = 0;   // Passed pieces: bytes to pass over (saturated)
    BlockPlan::Kind kind = BlockPlan::Passed;
};

// A flexible body as the modal queries find it: the id of its block's first member.
struct FlexibleBodyEntry {
    std::int32_t id = 0;
    std::uint32_t decoded = 0;  // index of the block in FrameRecord::blocks
    std::uint32_t block = 0;    // its catalogue index
};

struct FramePlan {
    std::vector<BlockPlan> blocks;  // parallel to the catalogue
    std::size_t decodedBlocks = 0;
    const EntityRecord* markerForce = nullptr;  // the block planned as MarkerForce, if any
    std::size_t markerForceBlock = kNoBlock;    // its catalogue index
    std::vector<DecodeStep> steps;              // a frame read, in file order
    std::size_t rigidPartBlock = kNoBlock;      // decoded index of the first rigid-part block
    std::size_t firstRigidBlock = kNoBlock;     // its catalogue index
    // Decoded indices of the flexible-body blocks with members, in catalogue order.
    std::vector<std::size_t> flexibleBodies;
    std::vector<std::size_t> flexibleBodyBlocks;  // their catalogue indices
    // The same bodies sorted by id, the first block kept where ids repeat.
    std::vector<FlexibleBodyEntry> flexibleById;

    // Decoded index of the first flexible-body block whose first member has id, or kNoBlock.
    std::size_t FlexibleBodyBlock(std::int32_t id) const;
};

// Only the last block named "Marker Force" is planned as such: every earlier one would be
// overwritten by it, so its values are passed over like any other block's.
FramePlan MakeFramePlan(const std::vector<EntityRecord>& entities);

// The number after "q/" as the C library's atoi reads it (leading white space, a sign, decimal
// digits up to the first other character, 0 without digits), clamped to the int range where atoi
// would overflow.
std::int64_t ModeNumber(const char* text);

}  // namespace kvd
