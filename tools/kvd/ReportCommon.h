// Pieces the subcommands share: block kinds by name, text of names and paths, the one error reporter,
// offsets and JSON values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "file/EntityRecord.h"
#include "file/KvdFile.h"

namespace kvdtool {

using Json = nlohmann::ordered_json;

// "rigid", "flexible", "decoded", "markerForce" or "other", as the frame reader treats block, one of
// the file's catalogue: only the "Marker Force" block that is read is "markerForce", the others are
// passed over as "other".
const char* BlockKindName(const kvd::KvdFile& file, const kvd::EntityRecord& block);

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view bytes);
// A name or path as kvd writes it, always valid UTF-8: as it is when it is UTF-8, otherwise each byte
// read as Latin-1, so encoding the text back to Latin-1 gives the bytes.
std::string TextOf(std::string_view bytes);

// The one error reporter: "kvd COMMAND: FILE: MESSAGE" on standard error (without FILE when empty).
void ReportError(std::string_view command, std::string_view file, std::string_view message);

// What keeps a path from being read, as the reader's stream found it: "is a directory", "is a FIFO",
// the system's message for a file that is missing or not readable.
std::string UnopenedText(const kvd::KvdStream& stream);

// True when the reader opened and accepted the file; otherwise reports why.
bool ReadableOrReported(std::string_view command, const kvd::KvdFile& file);

// "0x0000002c (44)"
std::string OffsetText(std::uint64_t offset);

// The little-endian or big-endian name of a byte order.
const char* ByteOrderName(bool swapBytes);

// A list of floats as JSON, each written as kvd writes floats.
Json JsonFloats(const float* values, std::size_t count);
inline Json JsonFloats(const std::vector<float>& values) { return JsonFloats(values.data(), values.size()); }

}  // namespace kvdtool
