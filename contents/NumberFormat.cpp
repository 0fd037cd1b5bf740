// Numbers' text through std::to_chars: without a precision it gives the shortest text that reads back to
// the same value (0.3f as 0.3, where nine digits would write 0.300000012), the form the standard defines,
// so every number kvd writes is that of the one call.
#include "contents/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kvdtool {
namespace {

// to_chars writes a NaN as "nan" or "-nan" by its sign bit; kvd names every NaN alike.
template <typename T>
char* WriteName(char* out, T value) {
    const std::string_view name = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    return std::copy(name.begin(), name.end(), out);
}

template <typename T>
char* WriteShortest(char* out, T value) {
    if (!std::isfinite(value)) {
        return WriteName(out, value);
    }
    return std::to_chars(out, out + kNumberChars, value).ptr;
}

}  // namespace

char* WriteFloat(char* out, float value) { return WriteShortest(out, value); }

char* WriteDouble(char* out, double value) { return WriteShortest(out, value); }

void TextBuffer::Integer(std::int64_t value) {
    char* at = Room(kNumberChars);
    used = static_cast<std::size_t>(std::to_chars(at, at + kNumberChars, value).ptr - text.data());
}

void TextBuffer::Unsigned(std::uint64_t value) {
    char* at = Room(kNumberChars);
    used = static_cast<std::size_t>(std::to_chars(at, at + kNumberChars, value).ptr - text.data());
}

void TextBuffer::JsonDouble(double value) {
    if (std::isfinite(value)) {
        Shortest(value);
        return;
    }
    Append('"');
    Shortest(value);
    Append('"');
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
    char* at = Room(field);
    std::memmove(at + pad, at, length);
    std::memset(at, ' ', pad);
    used += field;
}

void TextBuffer::JsonFloat(float value) {
    if (std::isfinite(value)) {
        Float(value);
        return;
    }
    Append('"');
    Float(value);
    Append('"');
}

}  // namespace kvdtool
