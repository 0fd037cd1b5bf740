// A member's decoded pose as the rotation math takes it.
#pragma once

#include "file/FrameRecord.h"
#include "math/RelativeDisplacement.h"

namespace kvd {

inline Pose PoseOf(const MemberValues& member) {
    return Pose{member.x, member.y, member.z, member.e0, member.e1, member.e2, member.e3};
}

}  // namespace kvd
