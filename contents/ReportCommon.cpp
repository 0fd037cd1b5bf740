// The labels of block kinds, offsets and byte orders.
#include "contents/ReportCommon.h"

#include <bit>
#include <cstdio>

#include "records/HostBodies.h"

namespace kvdtool {

// The role is looked up by index, which is the block's distance from the start of file.entities,
// so block must refer to an element of that vector; a copy would give a meaningless index.
const char* BlockKindName(const kvd::KvdFile& file, const kvd::EntityRecord& block) {
    switch (kvd::RoleOf(file.Plan(), static_cast<std::size_t>(&block - file.entities.data()))) {
        case kvd::BlockRole::RigidParts:
            return "rigid";
        case kvd::BlockRole::FlexibleBody:
            return "flexible";
        case kvd::BlockRole::DecodedOnly:
            return "decoded";
        case kvd::BlockRole::MarkerForce:
            return "markerForce";
        case kvd::BlockRole::PassedOver:
            break;
    }
    return "other";
}

std::string OffsetText(std::uint64_t offset) {
    // The longest text is 41 characters, 16 hex digits and 20 decimal ones with their punctuation,
    // plus the terminator.
    char text[48];
    std::snprintf(text, sizeof text, "0x%08llx (%llu)", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset));
    return text;
}

const char* ByteOrderName(bool swapBytes) {
    const bool little = std::endian::native == std::endian::little;
    // Swapping means the file's order is the opposite of this machine's: on a little-endian
    // machine, true gives "big" and false "little".
    return little != swapBytes ? "little" : "big";
}

}  // namespace kvdtool
