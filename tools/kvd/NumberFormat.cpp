// Float and integer text through std::to_chars: "%.9g" is to_chars' general form with 9 digits,
// which the standard defines as printf's.
#include "tools/kvd/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kvdtool {
namespace {

char* WriteName(char* out, float value) {
    const char* name = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    const std::size_t length = std::strlen(name);
    std::memcpy(out, name, length);
    return out + length;
}

}  // namespace

char* WriteFloat9(char* out, float value) {
    if (!std::isfinite(value)) {
        return WriteName(out, value);
    }
    return std::to_chars(out, out + kNumberChars, static_cast<double>(value), std::chars_format::general, 9).ptr;
}

char* WriteShortestFloat(char* out, float value) {
    if (!std::isfinite(value)) {
        return WriteName(out, value);
    }
    return std::to_chars(out, out + kNumberChars, value).ptr;
}

void TextBuffer::Integer(std::int64_t value) {
    char* at = Room(kNumberChars);
    used = static_cast<std::size_t>(std::to_chars(at, at + kNumberChars, value).ptr - text.data());
}

void TextBuffer::JsonFloat(float value) {
    if (std::isfinite(value)) {
        Float9(value);
        return;
    }
    Append('"');
    Float9(value);
    Append('"');
}

}  // namespace kvdtool
