// How a decoded block's member becomes its values: the one rule the frame reader and the member
// reader both decode with, in the file's byte order.
#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "file/ByteOrder.h"
#include "file/FramePlan.h"
#include "file/FrameRecord.h"

namespace kvd {

template <bool Swap>
float ValueAt(const unsigned char* values, std::int64_t component) {
    return component == kNoComponent ? 0.0f : LoadFloat<Swap>(values + 4 * component);
}

template <bool Swap>
void CopyValues(const unsigned char* values, std::size_t count, float* out) {
    if constexpr (Swap) {
        std::size_t i = 0;
#if defined(__SSE2__)
        // Four values at a time: bytes swapped within each 16-bit half, then the halves swapped.
        for (; i + 4 <= count; i += 4) {
            __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4 * i));
            words = _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
            words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, 0xB1), 0xB1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
        }
#endif
        for (; i < count; ++i) {
            out[i] = LoadFloat<true>(values + 4 * i);
        }
    } else {
        std::memcpy(out, values, 4 * count);
    }
}

// count members of memberBytes each from values; the plan has already picked each field's component.
// Every member's modal list is already as long as the plan's modal components.
template <bool Swap>
void DecodeMembers(const unsigned char* values, std::size_t count, const BlockPlan& plan, MemberValues* members) {
    for (std::size_t j = 0; j < count; ++j, values += plan.memberBytes) {
        MemberValues& member = members[j];
        member.x = ValueAt<Swap>(values, plan.poseSources[kSlotX]);
        member.y = ValueAt<Swap>(values, plan.poseSources[kSlotY]);
        member.z = ValueAt<Swap>(values, plan.poseSources[kSlotZ]);
        member.e0 = ValueAt<Swap>(values, plan.poseSources[kSlotE0]);
        member.e1 = ValueAt<Swap>(values, plan.poseSources[kSlotE1]);
        member.e2 = ValueAt<Swap>(values, plan.poseSources[kSlotE2]);
        member.e3 = ValueAt<Swap>(values, plan.poseSources[kSlotE3]);
        float* modal = member.modalValues.data();
        for (const ModalRun& run : plan.modalRuns) {
            CopyValues<Swap>(values + 4 * run.first, run.count, modal);
            modal += run.count;
        }
    }
}

}  // namespace kvd
