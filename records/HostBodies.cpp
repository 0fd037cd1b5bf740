// The host's bodies and the blocks' roles, from the plan the frame reader decodes with.
#include "records/HostBodies.h"

#include <algorithm>

#include "file/BlockKinds.h"

namespace kvd {

// Sorts a plan's blocks into roles and numbers the host's bodies as one sequence: the rigid
// members first, then one body for each flexible block. HostBodyCount and HostBodyAt both take the
// rigid count from RigidParts, so their numbering agrees. ModesBlock goes the other way, from an
// id to a block.
BlockRole RoleOf(const FramePlan& plan, std::size_t block) {
    const BlockPlan& planned = plan.blocks[block];
    if (planned.kind == BlockPlan::MarkerForce) {
        return BlockRole::MarkerForce;
    }
    // The kind is tested before the type code, so a passed block stays PassedOver even when its
    // type code is a rigid one.
    if (planned.kind == BlockPlan::Passed) {
        return BlockRole::PassedOver;
    }
    if (IsRigidPartBlock(planned.entity->typeCode)) {
        return BlockRole::RigidParts;
    }
    return IsFlexibleBodyBlock(planned.entity->typeCode) ? BlockRole::FlexibleBody : BlockRole::DecodedOnly;
}

namespace {

std::size_t RigidParts(const FramePlan& plan) {
    return plan.firstRigidBlock == kNoBlock ? 0 : plan.blocks[plan.firstRigidBlock].entity->members.size();
}

}  // namespace

std::size_t HostBodyCount(const FramePlan& plan) { return RigidParts(plan) + plan.flexibleBodyBlocks.size(); }

HostBody HostBodyAt(const FramePlan& plan, std::size_t k) {
    const std::size_t rigid = RigidParts(plan);
    if (k < rigid) {
        return HostBody{false, plan.blocks[plan.firstRigidBlock].entity->members[k].id, plan.firstRigidBlock, k};
    }
    // With 3 rigid parts, k = 3 is flexibleBodyBlocks[0]. k must be below HostBodyCount.
    const std::size_t block = plan.flexibleBodyBlocks[k - rigid];
    return HostBody{true, plan.blocks[block].entity->members.front().id, block, 0};
}

std::size_t ModesBlock(const FramePlan& plan, std::int32_t id) {
    // Needs flexibleById in ascending id order. lower_bound stops at the first entry not below id,
    // so equality is tested afterwards.
    const auto found = std::lower_bound(
        plan.flexibleById.begin(), plan.flexibleById.end(), id,
        [](const FlexibleBodyEntry& entry, std::int32_t key) { return entry.id < key; });
    return found != plan.flexibleById.end() && found->id == id ? found->block : kNoBlock;
}

}  // namespace kvd
