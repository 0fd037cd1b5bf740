// The pose of a member whose x y z e0 e1 e2 e3 are seven consecutive components, as nearly every
// block lays them out: the seven values moved as one piece instead of field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/ByteOrder.h"
#include "file/FrameRecord.h"

namespace kvd {

// The pose fields are written as one piece of seven floats, so they must lie side by side.
static_assert(offsetof(MemberValues, y) == offsetof(MemberValues, x) + 1 * sizeof(float) &&
                  offsetof(MemberValues, z) == offsetof(MemberValues, x) + 2 * sizeof(float) &&
                  offsetof(MemberValues, e0) == offsetof(MemberValues, x) + 3 * sizeof(float) &&
                  offsetof(MemberValues, e1) == offsetof(MemberValues, x) + 4 * sizeof(float) &&
                  offsetof(MemberValues, e2) == offsetof(MemberValues, x) + 5 * sizeof(float) &&
                  offsetof(MemberValues, e3) == offsetof(MemberValues, x) + 6 * sizeof(float),
              "the pose fields of MemberValues are seven consecutive floats");

inline constexpr std::size_t kPoseWords = 7;

inline unsigned char* PoseBytes(MemberValues& member) {
    return reinterpret_cast<unsigned char*>(&member) + offsetof(MemberValues, x);
}

// The poses of count members of memberBytes each, from poses, the first member's x.
template <class Words>
[[gnu::always_inline]] inline void DecodeContiguousPoses(const unsigned char* poses, std::size_t count,
                                                         std::size_t memberBytes, MemberValues* members) {
    for (std::size_t j = 0; j < count; ++j, poses += memberBytes) {
        Words::Copy(poses, kPoseWords, PoseBytes(members[j]));
    }
}

}  // namespace kvd
