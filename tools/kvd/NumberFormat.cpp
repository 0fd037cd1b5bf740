// Float and integer text through std::to_chars: "%.9g" is to_chars' general form with 9 digits,
// which the standard defines as printf's.
#include "tools/kvd/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kvdtool {
namespace {

// Writes no terminating zero and returns the position just past the name; out needs room for four
// characters, as "-inf" takes.
char* WriteName(char* out, float value) {
    // NaN is tested first because it compares false with everything and would otherwise come out
    // as "-inf"; its sign is dropped.
    const char* name = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    const std::size_t length = std::strlen(name);
    std::memcpy(out, name, length);
    return out + length;
}

}  // namespace

// Nine significant digits are enough to read any float back exactly, at the price of longer text:
// 0.1f gives "0.100000001", where WriteShortestFloat gives "0.1".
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
    // The new length is measured from the start of text, so it takes in what was there before as
    // well as the digits just written.
    used = static_cast<std::size_t>(std::to_chars(at, at + kNumberChars, value).ptr - text.data());
}

void TextBuffer::Fixed(double value, int precision, int width) {
    // The longest fixed text of a double: 309 digits before the point, the precision after it.
    const std::size_t room = kNumberChars + 320 + static_cast<std::size_t>(precision);
    char* at = Room(room);
    const char* end = std::to_chars(at, at + room, value, std::chars_format::fixed, precision).ptr;
    RightAlign(static_cast<std::size_t>(end - at), width);
}

void TextBuffer::General(double value, int precision) {
    const std::size_t room = kNumberChars + static_cast<std::size_t>(precision);
    char* at = Room(room);
    used = static_cast<std::size_t>(std::to_chars(at, at + room, value, std::chars_format::general, precision).ptr -
                                    text.data());
}

void TextBuffer::Padded(std::string_view value, int width, bool left) {
    // A negative width counts as 0, and a value longer than width is written whole: "abc" in 5
    // gets two spaces, in 2 none.
    const std::size_t pad = static_cast<std::size_t>(std::max(width, 0)) > value.size()
                                ? static_cast<std::size_t>(width) - value.size()
                                : 0;
    if (!left) {
        for (std::size_t k = 0; k < pad; ++k) {
            Append(' ');
        }
    }
    Append(value);
    if (left) {
        for (std::size_t k = 0; k < pad; ++k) {
            Append(' ');
        }
    }
}

void TextBuffer::Padded(std::int64_t value, int width) {
    char* at = Room(kNumberChars);
    const char* end = std::to_chars(at, at + kNumberChars, value).ptr;
    RightAlign(static_cast<std::size_t>(end - at), width);
}

// The length characters just written at the end, moved right to fill width with leading spaces.
void TextBuffer::RightAlign(std::size_t length, int width) {
    const std::size_t field = static_cast<std::size_t>(std::max(width, 0));
    if (length >= field) {
        used += length;
        return;
    }
    const std::size_t pad = field - length;
    // The characters just written are not yet counted in used, so this relies on Room handing back
    // the same place with them still there, even when it has to grow the text.
    char* at = Room(field);
    // The move comes before the blanks, which would overwrite the digits, and the ranges may
    // overlap: "12345" in 7 moves by 2.
    std::memmove(at + pad, at, length);
    std::memset(at, ' ', pad);
    used += field;
}

void TextBuffer::JsonFloat(float value) {
    if (std::isfinite(value)) {
        Float9(value);
        return;
    }
    // JSON has no literal for NaN or the infinities, so they become strings such as "-inf".
    Append('"');
    Float9(value);
    Append('"');
}

}  // namespace kvdtool
