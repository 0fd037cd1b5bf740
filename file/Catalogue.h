// Reading the entity catalogue that follows the header.
#pragma once

#include <cstdint>
#include <vector>

#include "file/ByteWindow.h"
#include "file/EntityRecord.h"
#include "file/ReadReport.h"

namespace kvd {

// Decodes the header from the got bytes at the file's start, its byte order (swapBytes) from the version
// word. Answers whether the file starts with a version word in either byte order and holds the whole
// header; why, when given, tells what stopped it otherwise.
bool ReadHeader(const unsigned char* bytes, std::size_t got, HeaderReport& header, StopReason* why = nullptr);

// Reads blockCount blocks from the window into entities and sets frameBytes, the size of one time
// step's data block (saturated at the largest 64-bit value). Every count and length is checked
// against the bytes left in the window before anything is sized from it, so a file can never make
// the reader allocate more than a small multiple of its own size. Answers false, with entities
// emptied, for a negative count or length, one the file cannot hold, or a catalogue cut short. A
// report, when given, receives why it stopped, or where each block's items stand and where the
// catalogue ends; what is read does not depend on it.
bool ReadCatalogue(ByteWindow& in, std::int32_t blockCount, std::vector<EntityRecord>& entities,
                   std::uint64_t& frameBytes, CatalogueReport* report = nullptr);

}  // namespace kvd
