// How the reports label what the reader found: block kinds, byte offsets, byte orders.
#pragma once

#include <cstdint>
#include <string>

#include "file/EntityRecord.h"
#include "file/KvdFile.h"

namespace kvdtool {

// "rigid", "flexible", "decoded", "markerForce" or "other", as the frame reader treats block, one of
// the file's catalogue: only the "Marker Force" block that is read is "markerForce", the others are
// passed over as "other".
const char* BlockKindName(const kvd::KvdFile& file, const kvd::EntityRecord& block);

// "0x0000002c (44)"
std::string OffsetText(std::uint64_t offset);

// The little-endian or big-endian name of a byte order.
const char* ByteOrderName(bool swapBytes);

}  // namespace kvdtool
