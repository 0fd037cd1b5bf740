// How a decoded block's member, or a marker-force block's, becomes its values: the one rule every reader
// of values decodes with, in the file's byte order.
#pragma once

#include "file/ByteOrder.h"
#include "file/FramePlan.h"
#include "file/FrameRecord.h"
#include "file/PoseDecode.h"

namespace kvd {

template <bool Swap>
float ValueAt(const unsigned char* values, std::int64_t component) {
    return component == kNoComponent ? 0.0f : LoadFloat<Swap>(values + 4 * component);
}

// The marker-force block's members: each force and moment coordinate from the component the plan picked
// for it, 0.0 where the block has none.
template <bool Swap>
void DecodeForces(const unsigned char* values, std::size_t count, const BlockPlan& plan, Float3* forces,
                  Float3* moments) {
    const std::int64_t* source = plan.forceSources;
    for (std::size_t j = 0; j < count; ++j, values += plan.memberBytes) {
        forces[j] = Float3{ValueAt<Swap>(values, source[kForceX]), ValueAt<Swap>(values, source[kForceY]),
                           ValueAt<Swap>(values, source[kForceZ])};
        moments[j] = Float3{ValueAt<Swap>(values, source[kMomentX]), ValueAt<Swap>(values, source[kMomentY]),
                            ValueAt<Swap>(values, source[kMomentZ])};
    }
}

// Each pose field from the component the plan picked for it, whatever the layout.
template <bool Swap>
void DecodePosesByField(const unsigned char* values, std::size_t count, const BlockPlan& plan,
                        MemberValues* members) {
    const std::int64_t* source = plan.poseSources;
    for (std::size_t j = 0; j < count; ++j, values += plan.memberBytes) {
        MemberValues& member = members[j];
        member.x = ValueAt<Swap>(values, source[kSlotX]);
        member.y = ValueAt<Swap>(values, source[kSlotY]);
        member.z = ValueAt<Swap>(values, source[kSlotZ]);
        member.e0 = ValueAt<Swap>(values, source[kSlotE0]);
        member.e1 = ValueAt<Swap>(values, source[kSlotE1]);
        member.e2 = ValueAt<Swap>(values, source[kSlotE2]);
        member.e3 = ValueAt<Swap>(values, source[kSlotE3]);
    }
}

// The poses of count members, then their modal runs, with Reverse where the file's order is swapped.
template <bool Swap, class Reverse>
[[gnu::always_inline]] inline void DecodeMembersWith(const unsigned char* values, std::size_t count,
                                                     const BlockPlan& plan, MemberValues* members) {
    if (plan.poseRun != kNoComponent) {
        DecodeContiguousPoses<Swap, Reverse>(values + 4 * plan.poseRun, count, plan.memberBytes, members);
    } else {
        DecodePosesByField<Swap>(values, count, plan, members);
    }
    if (plan.modalRuns.empty()) {
        return;
    }
    for (std::size_t j = 0; j < count; ++j, values += plan.memberBytes) {
        auto* modal = reinterpret_cast<unsigned char*>(members[j].modalValues.data());
        for (const ModalRun& run : plan.modalRuns) {
            LoadWords<Swap, Reverse>(values + 4 * run.first, run.count, modal);
            modal += 4 * run.count;
        }
    }
}

#if defined(KVD_SSSE3_AT_RUN_TIME)
[[gnu::target("ssse3")]] inline void DecodeSwappedMembersSsse3(const unsigned char* values, std::size_t count,
                                                              const BlockPlan& plan, MemberValues* members) {
    DecodeMembersWith<true, Ssse3Reverse>(values, count, plan, members);
}
#endif

// count members of memberBytes each from values; the plan has already picked each field's component.
// Every member's modal list is already as long as the plan's modal components.
template <bool Swap>
void DecodeMembers(const unsigned char* values, std::size_t count, const BlockPlan& plan, MemberValues* members) {
#if defined(KVD_SSSE3_AT_RUN_TIME)
    if constexpr (Swap) {
        if (MachineHasSsse3()) {
            DecodeSwappedMembersSsse3(values, count, plan, members);
            return;
        }
    }
#endif
    DecodeMembersWith<Swap, WideReverse>(values, count, plan, members);
}

}  // namespace kvd
