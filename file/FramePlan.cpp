// The per-block decode plan: component names mapped to fields once per file.
#include "file/FramePlan.h"

#include <climits>
#include <cstdlib>
#include <string_view>

#include "file/BlockKinds.h"

namespace kvd {
namespace {

// Later names overwrite earlier ones in the same slot, so a repeated name keeps its last value.
std::uint8_t PoseSlot(std::string_view name) {
    static constexpr std::string_view kNames[] = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    for (std::uint8_t slot = 0; slot < 7; ++slot) {
        if (name == kNames[slot]) {
            return slot;
        }
    }
    return name.size() > 2 && name.starts_with("q/") ? kSlotModal : kSlotIgnored;
}

std::uint8_t MarkerForceSlot(std::string_view name) {
    static constexpr std::string_view kNames[] = {"fx", "fy", "fz", "tx", "ty", "tz"};
    for (std::uint8_t slot = 0; slot < 6; ++slot) {
        if (name == kNames[slot]) {
            return slot;
        }
    }
    return kForceIgnored;
}

BlockPlan PlanDecodedBlock(const EntityRecord& entity) {
    BlockPlan plan;
    plan.kind = BlockPlan::Decoded;
    for (std::size_t k = 0; k < entity.componentNames.size(); ++k) {
        const std::string& name = entity.componentNames[k];
        const std::uint8_t slot = PoseSlot(name);
        if (slot == kSlotModal) {
            plan.modalIndices.push_back(ModeNumber(name.c_str() + 2));
            if (!plan.modalRuns.empty() && plan.modalRuns.back().first + plan.modalRuns.back().count == k) {
                ++plan.modalRuns.back().count;
            } else {
                plan.modalRuns.push_back(ModalRun{k, 1});
            }
        } else if (slot < kSlotIgnored) {
            plan.poseSources[slot] = static_cast<std::int64_t>(k);
        }
    }
    return plan;
}

BlockPlan PlanMarkerForceBlock(const EntityRecord& entity) {
    BlockPlan plan;
    plan.kind = BlockPlan::MarkerForce;
    for (std::size_t k = 0; k < entity.componentNames.size(); ++k) {
        const std::uint8_t slot = MarkerForceSlot(entity.componentNames[k]);
        if (slot < kForceIgnored) {
            plan.forceSources[slot] = static_cast<std::int64_t>(k);
        }
    }
    return plan;
}

}  // namespace

std::int64_t ModeNumber(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return value;
}

FramePlan MakeFramePlan(const std::vector<EntityRecord>& entities) {
    FramePlan frame;
    frame.blocks.reserve(entities.size());
    for (const EntityRecord& entity : entities) {
        if (!IsDecodedBlock(entity.typeCode) && entity.name == kMarkerForceName) {
            frame.markerForce = &entity;
        }
    }
    for (const EntityRecord& entity : entities) {
        BlockPlan plan;
        if (IsDecodedBlock(entity.typeCode)) {
            plan = PlanDecodedBlock(entity);
            ++frame.decodedBlocks;
        } else if (&entity == frame.markerForce) {
            plan = PlanMarkerForceBlock(entity);
        }
        plan.entity = &entity;
        plan.memberBytes = 4 * static_cast<std::uint64_t>(entity.componentNames.size());
        frame.blocks.push_back(std::move(plan));
    }
    return frame;
}

}  // namespace kvd
