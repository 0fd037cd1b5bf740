// How the reports label what the reader found: block kinds, byte offsets, byte orders.
#pragma once

#include <cstdint>
#include <string>

#include "file/EntityRecord.h"
#include "file/KvdFile.h"

namespace kvdtool {

// "rigid", "flexible", "decoded", "markerForce" or "other", as the frame reader treats the block.
const char* BlockKindName(const kvd::EntityRecord& block);

// "0x0000002c (44)"
std::string OffsetText(std::uint64_t offset);

// The little-endian or big-endian name of a byte order.
const char* ByteOrderName(bool swapBytes);

}  // namespace kvdtool
