// The labels of block kinds, offsets and byte orders.
#include "tools/kvd/ReportCommon.h"

#include <bit>
#include <cstdio>

#include "file/BlockKinds.h"

namespace kvdtool {

const char* BlockKindName(const kvd::EntityRecord& block) {
    if (kvd::IsRigidPartBlock(block.typeCode)) {
        return "rigid";
    }
    if (kvd::IsFlexibleBodyBlock(block.typeCode)) {
        return "flexible";
    }
    if (kvd::IsDecodedBlock(block.typeCode)) {
        return "decoded";
    }
    return block.name == kvd::kMarkerForceName ? "markerForce" : "other";
}

std::string OffsetText(std::uint64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%08llx (%llu)", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset));
    return text;
}

const char* ByteOrderName(bool swapBytes) {
    const bool little = std::endian::native == std::endian::little;
    return little != swapBytes ? "little" : "big";
}

}  // namespace kvdtool
