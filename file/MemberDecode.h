// How a decoded block's member becomes its values: the one rule the frame reader and the member
// reader both decode with, in the file's byte order.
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

template <bool Swap>
void CopyValues(const unsigned char* values, std::size_t count, float* out) {
    LoadWords<Swap>(values, count, reinterpret_cast<unsigned char*>(out));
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

// count members of memberBytes each from values; the plan has already picked each field's component.
// Every member's modal list is already as long as the plan's modal components.
template <bool Swap>
void DecodeMembers(const unsigned char* values, std::size_t count, const BlockPlan& plan, MemberValues* members) {
    if (plan.poseRun != kNoComponent) {
        DecodeContiguousPoses<Swap>(values + 4 * plan.poseRun, count, plan.memberBytes, members);
    } else {
        DecodePosesByField<Swap>(values, count, plan, members);
    }
    if (plan.modalRuns.empty()) {
        return;
    }
    for (std::size_t j = 0; j < count; ++j, values += plan.memberBytes) {
        float* modal = members[j].modalValues.data();
        for (const ModalRun& run : plan.modalRuns) {
            CopyValues<Swap>(values + 4 * run.first, run.count, modal);
            modal += run.count;
        }
    }
}

}  // namespace kvd
