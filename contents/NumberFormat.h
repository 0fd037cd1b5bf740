// Numbers as kvd writes them, formatted with std::to_chars straight into a growing text buffer that
// is handed to the output in large pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kvdtool {

// Room one number's text needs at most.
inline constexpr std::size_t kNumberChars = 32;

// Every number kvd writes as a value, in text, CSV and JSON alike, is the text std::to_chars gives the float
// (or double) itself: the fewest significant digits that read back to the same value, in fixed or exponent
// form, whichever is shorter (0.3, 1e-05, -0, 3.4028235e+38); NaN and the infinities are "nan", "inf" and
// "-inf". Each writes at out, which has kNumberChars of room, and answers the end of the text.
char* WriteFloat(char* out, float value);
char* WriteDouble(char* out, double value);

// The same text as a string, for messages.
inline std::string FloatText(float value) {
    char text[kNumberChars];
    return {text, WriteFloat(text, value)};
}
inline std::string DoubleText(double value) {
    char text[kNumberChars];
    return {text, WriteDouble(text, value)};
}

// Text made a number at a time; the owner writes it out and clears it when it has grown large.
class TextBuffer {
public:
    void Append(std::string_view text) {
        if (!text.empty()) {
            std::memcpy(Room(text.size()), text.data(), text.size());
            used += text.size();
        }
    }
    void Append(char c) {
        *Room(1) = c;
        ++used;
    }
    void Integer(std::int64_t value);
    void Unsigned(std::uint64_t value);
    // A float as WriteFloat writes it.
    void Float(float value) { Commit(WriteFloat(Room(kNumberChars), value)); }
    // A float as a JSON value: the WriteFloat number, or its name as a JSON string when it is not finite.
    void JsonFloat(float value);
    // A double as WriteDouble writes it: the shortest text that reads back to the same double.
    void Shortest(double value) { Commit(WriteDouble(Room(kNumberChars), value)); }
    // As Shortest, the names as JSON strings.
    void JsonDouble(double value);
    // printf's "%*.*f" and "%.*g" of a double, and "%*s" or "%-*s" of text: the table forms.
    void Fixed(double value, int precision, int width);
    void General(double value, int precision);
    void Padded(std::string_view value, int width, bool left = false);
    void Padded(std::int64_t value, int width);

    std::string_view View() const { return {text.data(), used}; }
    std::size_t Size() const { return used; }
    void Clear() { used = 0; }
    // Drops what follows the first size characters.
    void Truncate(std::size_t size) { used = std::min(used, size); }

    // Room for size more characters at the end; answers where they go. Written there, they are made
    // part of the text by Commit with the end of what was written.
    char* Room(std::size_t size) {
        if (text.size() - used < size) {
            text.resize(std::max(2 * text.size(), used + size + 4096));
        }
        return text.data() + used;
    }

    void Commit(const char* end) { used = static_cast<std::size_t>(end - text.data()); }

private:
    void RightAlign(std::size_t length, int width);

    std::vector<char> text;
    std::size_t used = 0;
};

}  // namespace kvdtool
