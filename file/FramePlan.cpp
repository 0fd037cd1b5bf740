// The per-block decode plan: component names mapped to fields once per file.
#include "file/FramePlan.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "file/BlockKinds.h"
#include "file/FormatFacts.h"

namespace kvd {
namespace {

// Later names overwrite earlier ones in the same slot, so a repeated name keeps its last value.
std::uint8_t PoseSlot(std::string_view name) {
    static constexpr std::string_view kNames[] = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    for (std::uint8_t slot = 0; slot < kPoseFields; ++slot) {
        if (name == kNames[slot]) {
            return slot;
        }
    }
    // The length test leaves a bare "q/" ignored, while "q/abc" still counts as modal and gets
    // mode number 0 from ModeNumber.
    return name.size() > 2 && name.starts_with("q/") ? kSlotModal : kSlotIgnored;
}

// The index in kNames is the ForceSlot value, so the two orders must stay the same. An unmatched
// name gives kForceIgnored, which the caller's slot < kForceFields test drops.
std::uint8_t MarkerForceSlot(std::string_view name) {
    static constexpr std::string_view kNames[] = {"fx", "fy", "fz", "tx", "ty", "tz"};
    for (std::uint8_t slot = 0; slot < kForceFields; ++slot) {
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
            // Unlike pose fields, a repeated modal name adds another entry, so modalIndices stays
            // parallel to the values the runs copy. PoseSlot has made sure that there is text
            // after "q/".
            plan.modalIndices.push_back(ModeNumber(name.c_str() + 2));
            // A run grows only while components are adjacent: x, q/1, q/2, y, q/3 gives the runs
            // {1, 2} and {4, 1}.
            if (!plan.modalRuns.empty() && plan.modalRuns.back().first + plan.modalRuns.back().count == k) {
                ++plan.modalRuns.back().count;
            } else {
                plan.modalRuns.push_back(ModalRun{k, 1});
            }
        } else if (slot < kPoseFields) {
            plan.poseSources[slot] = static_cast<std::int64_t>(k);
        }
    }
    // With x at component 2, the other six fields must come from 3 to 8 in order. A missing field
    // or a later duplicate breaks the sequence: in x, y, z, e0, e1, e2, e3, x the source of x is
    // 7, so poseRun stays kNoComponent and poseSources alone describes the pose.
    const std::int64_t first = plan.poseSources[kSlotX];
    bool consecutive = first != kNoComponent;
    for (std::uint8_t slot = kSlotY; slot < kSlotIgnored && consecutive; ++slot) {
        consecutive = plan.poseSources[slot] == first + slot;
    }
    plan.poseRun = consecutive ? first : kNoComponent;
    return plan;
}

BlockPlan PlanMarkerForceBlock(const EntityRecord& entity) {
    BlockPlan plan;
    plan.kind = BlockPlan::MarkerForce;
    for (std::size_t k = 0; k < entity.componentNames.size(); ++k) {
        const std::uint8_t slot = MarkerForceSlot(entity.componentNames[k]);
        if (slot < kForceFields) {
            plan.forceSources[slot] = static_cast<std::int64_t>(k);
        }
    }
    return plan;
}

// The work list of a frame read and the lookups of the blocks the data sets and queries use.
void PlanSteps(FramePlan& frame) {
    std::size_t decoded = 0;
    std::uint64_t offset = 0;
    for (std::size_t b = 0; b < frame.blocks.size(); ++b) {
        BlockPlan& block = frame.blocks[b];
        const std::size_t members = block.entity->members.size();
        // Counts come from the file, so the product and the running offset saturate rather than
        // wrap to a small, plausible position.
        const std::uint64_t bytes = SaturatingMultiply(block.memberBytes, members);
        block.offset = offset;
        offset = SaturatingAdd(offset, bytes);
        if (block.kind == BlockPlan::MarkerForce) {
            frame.markerForceBlock = b;
        }
        if (block.kind == BlockPlan::Decoded) {
            block.decoded = decoded;
            if (IsRigidPartBlock(block.entity->typeCode) && frame.rigidPartBlock == kNoBlock) {
                frame.rigidPartBlock = decoded;
                frame.firstRigidBlock = b;
            }
            // The member test guards the front() call below, which needs a non-empty list.
            if (IsFlexibleBodyBlock(block.entity->typeCode) && members > 0) {
                frame.flexibleBodies.push_back(decoded);
                frame.flexibleBodyBlocks.push_back(b);
                frame.flexibleById.push_back(
                    FlexibleBodyEntry{block.entity->members.front().id, static_cast<std::uint32_t>(decoded),
                                      static_cast<std::uint32_t>(b)});
            }
            // Counted before the empty-block test, because ShapeSlot gives a decoded block without
            // members its place in FrameRecord::blocks too.
            ++decoded;
        }
        if (members == 0) {
            continue;
        }
        if (block.kind != BlockPlan::Passed) {
            // The counter has already moved past a Decoded block, hence the 1 taken off. For
            // MarkerForce the index is not used by DecodeFrom.
            frame.steps.push_back(DecodeStep{b, decoded - (block.kind == BlockPlan::Decoded ? 1 : 0), 0, block.kind});
            continue;
        }
        // Passed blocks of 12 and 20 bytes in a row become one skip of 32; an empty block between
        // them does not split it.
        if (!frame.steps.empty() && frame.steps.back().kind == BlockPlan::Passed) {
            std::uint64_t& skip = frame.steps.back().skip;
            skip = SaturatingAdd(skip, bytes);
        } else {
            frame.steps.push_back(DecodeStep{b, 0, bytes, BlockPlan::Passed});
        }
    }
    // Stable, so of blocks with the same id the first in the catalogue comes first and is kept.
    auto byId = [](const FlexibleBodyEntry& a, const FlexibleBodyEntry& b) { return a.id < b.id; };
    // The sort must come before std::unique, which drops only adjacent duplicates, and
    // FlexibleBodyBlock's binary search relies on the order.
    std::stable_sort(frame.flexibleById.begin(), frame.flexibleById.end(), byId);
    auto sameId = [](const FlexibleBodyEntry& a, const FlexibleBodyEntry& b) { return a.id == b.id; };
    frame.flexibleById.erase(std::unique(frame.flexibleById.begin(), frame.flexibleById.end(), sameId),
                             frame.flexibleById.end());
}

}  // namespace

// The clamps matter where long is wider than int; strtol itself limits values beyond long.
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

// The plan keeps pointers into entities, so the vector must outlive it and must not be resized or
// moved from element by element.
FramePlan MakeFramePlan(const std::vector<EntityRecord>& entities) {
    FramePlan frame;
    frame.blocks.reserve(entities.size());
    // The marker-force block is settled in a pass of its own, since the last match is known only
    // at the end. A decoded type with that name stays a decoded block.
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
        // Set for Passed blocks too, as PlanSteps reads the member count through it.
        plan.entity = &entity;
        plan.memberBytes = kValueBytes * static_cast<std::uint64_t>(entity.componentNames.size());
        frame.blocks.push_back(std::move(plan));
    }
    PlanSteps(frame);
    return frame;
}

std::size_t FramePlan::FlexibleBodyBlock(std::int32_t id) const {
    const auto found =
        std::lower_bound(flexibleById.begin(), flexibleById.end(), id,
                         [](const FlexibleBodyEntry& entry, std::int32_t key) { return entry.id < key; });
    return found != flexibleById.end() && found->id == id ? found->decoded : kNoBlock;
}

}  // namespace kvd
