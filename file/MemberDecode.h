// How a decoded block's member, or a marker-force block's, becomes its values: the one rule the frame
// reader, the sequential walk, the member reader and the block reader all decode with, through the file's
// words (FileWords in file/ByteOrder.h).
#pragma once

#include "file/ByteOrder.h"
#include "file/FramePlan.h"
#include "file/FrameRecord.h"
#include "file/PoseDecode.h"

namespace kvd {

template <class Words>
[[gnu::always_inline]] inline float ValueAt(const unsigned char* values, std::int64_t component) {
    return component == kNoComponent ? 0.0f : Words::Float(values + 4 * component);
}

// The marker-force block's members: each force and moment coordinate from the component the plan picked
// for it, 0.0 where the block has none.
template <class Words>
[[gnu::always_inline]] inline void DecodeForces(const unsigned char* values, std::size_t count, const BlockPlan& plan,
                                                Float3* forces, Float3* moments) {
    const std::int64_t* source = plan.forceSources;
    for (std::size_t j = 0; j < count; ++j, values += plan.memberBytes) {
        forces[j] = Float3{ValueAt<Words>(values, source[kForceX]), ValueAt<Words>(values, source[kForceY]),
                           ValueAt<Words>(values, source[kForceZ])};
        moments[j] = Float3{ValueAt<Words>(values, source[kMomentX]), ValueAt<Words>(values, source[kMomentY]),
                            ValueAt<Words>(values, source[kMomentZ])};
    }
}

// Each pose field from the component the plan picked for it, whatever the layout.
template <class Words>
[[gnu::always_inline]] inline void DecodePosesByField(const unsigned char* values, std::size_t count,
                                                      const BlockPlan& plan, MemberValues* members) {
    const std::int64_t* source = plan.poseSources;
    for (std::size_t j = 0; j < count; ++j, values += plan.memberBytes) {
        MemberValues& member = members[j];
        member.x = ValueAt<Words>(values, source[kSlotX]);
        member.y = ValueAt<Words>(values, source[kSlotY]);
        member.z = ValueAt<Words>(values, source[kSlotZ]);
        member.e0 = ValueAt<Words>(values, source[kSlotE0]);
        member.e1 = ValueAt<Words>(values, source[kSlotE1]);
        member.e2 = ValueAt<Words>(values, source[kSlotE2]);
        member.e3 = ValueAt<Words>(values, source[kSlotE3]);
    }
}

// count members of memberBytes each from values: the poses, then the modal runs. The plan has already
// picked each field's component, and every member's modal list is already as long as the plan's
// modal components. Inlined whole into the loop that calls it, so that the way of reading words is
// chosen once for that loop (LoopFor).
template <class Words>
[[gnu::always_inline]] inline void DecodeMembers(const unsigned char* values, std::size_t count,
                                                 const BlockPlan& plan, MemberValues* members) {
    if (plan.poseRun != kNoComponent) {
        DecodeContiguousPoses<Words>(values + 4 * plan.poseRun, count, plan.memberBytes, members);
    } else {
        DecodePosesByField<Words>(values, count, plan, members);
    }
    if (plan.modalRuns.empty()) {
        return;
    }
    for (std::size_t j = 0; j < count; ++j, values += plan.memberBytes) {
        auto* modal = reinterpret_cast<unsigned char*>(members[j].modalValues.data());
        for (const ModalRun& run : plan.modalRuns) {
            Words::Copy(values + 4 * run.first, run.count, modal);
            modal += 4 * run.count;
        }
    }
}

}  // namespace kvd
