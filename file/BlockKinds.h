// Block kinds by type code, and the name of the block that carries marker forces.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvd {

inline constexpr std::int32_t kRigidPartCode = -10000;
inline constexpr std::int32_t kDecodedOnlyCode = -20000;
inline constexpr std::int32_t kFlexibleBodyFirstCode = -9000;
inline constexpr std::int32_t kFlexibleBodyLastCode = -8000;
inline constexpr std::string_view kMarkerForceName = "Marker Force";

inline constexpr bool IsRigidPartBlock(std::int32_t typeCode) { return typeCode == kRigidPartCode; }

inline constexpr bool IsFlexibleBodyBlock(std::int32_t typeCode) {
    return typeCode >= kFlexibleBodyFirstCode && typeCode <= kFlexibleBodyLastCode;
}

// Blocks whose members' poses and modal coordinates are decoded into every frame.
inline constexpr bool IsDecodedBlock(std::int32_t typeCode) {
    return typeCode == kDecodedOnlyCode || IsRigidPartBlock(typeCode) || IsFlexibleBodyBlock(typeCode);
}

}  // namespace kvd
