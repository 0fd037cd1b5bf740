// The UTF-8 test, the Latin-1 reading of names that fail it, and the escapes of control characters.
#include "contents/Names.h"

namespace kvdtool {

// Goes one sequence at a time: the lead byte sets the length and the range of the second byte, and
// any later byte must lie in 80 to BF. Empty input counts as valid.
bool IsUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;   // the range of the second byte, which rules out overlong forms,
        unsigned char high = 0xbf;  // surrogates and code points past U+10FFFF
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms of ASCII, so like a stray 80 to BF they end in
        // the last branch.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            // E0 A0 80 is U+0800, the first code point that needs three bytes; ED 9F BF is U+D7FF,
            // the last before the surrogates.
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            // F0 90 80 80 is U+10000, the first that needs four bytes; F4 8F BF BF is U+10FFFF.
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        // A sequence cut off by the end is refused here, before the loop below would read past it.
        if (bytes.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

void AppendName(TextBuffer& text, std::string_view bytes) {
    if (IsUtf8(bytes)) {
        text.Append(bytes);
        return;
    }
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.Append(c);
        } else {
            // Two bytes hold the upper two bits and the lower six: E9 becomes C3 A9.
            text.Append(static_cast<char>(0xc0 | (byte >> 6)));
            text.Append(static_cast<char>(0x80 | (byte & 0x3f)));
        }
    }
}

namespace {

// The length of the control character at the start of UTF-8 text (1 for C0 and DEL, 2 for C1), or 0.
std::size_t ControlAt(std::string_view text) {
    // Reads the first byte unasked, so callers pass text that is not empty.
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x20 || byte == 0x7f) {
        return 1;
    }
    // In UTF-8, U+0080 to U+009F are C2 and then the code itself; C2 A0 and above are no controls.
    if (byte == 0xc2 && text.size() > 1) {
        const auto next = static_cast<unsigned char>(text[1]);
        return next >= 0x80 && next <= 0x9f ? 2 : 0;
    }
    return 0;
}

// Whether a backslash before this text would read as the start of an escape.
bool StartsEscape(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    switch (text[0]) {
        case '\\':
        case 't':
        case 'n':
        case 'r':
        case 'x':
        case 'u':
            return true;
        default:
            // The control character will be written with a backslash of its own: a backslash and a
            // tab, left undoubled, would show as \\t, just as a backslash and the letter t do.
            return ControlAt(text) != 0;
    }
}

// Expects valid UTF-8, where C2 occurs only as a lead byte, so copying other characters byte by
// byte cannot mistake the middle of one for a control.
void AppendEscapes(TextBuffer& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t control = ControlAt(text.substr(i));
        if (control == 0) {
            out.Append(text[i]);
            // Each backslash is judged by the source character after it, not by what was written:
            // three before an a become five.
            if (text[i] == '\\' && StartsEscape(text.substr(i + 1))) {
                out.Append('\\');
            }
            ++i;
            continue;
        }
        const auto code = static_cast<unsigned char>(control == 1 ? text[i] : text[i + 1]);
        switch (code) {
            case '\t':
                out.Append(std::string_view("\\t"));
                break;
            case '\n':
                out.Append(std::string_view("\\n"));
                break;
            case '\r':
                out.Append(std::string_view("\\r"));
                break;
            default:
                out.Append(std::string_view(control == 1 ? "\\x" : "\\u00"));
                out.Append(kHex[code >> 4]);
                out.Append(kHex[code & 0xf]);
        }
        i += control;
    }
}

}  // namespace

bool HasControlCharacter(std::string_view bytes) {
    // The whole name decides how 80 to 9F are read: 85 is a control in a Latin-1 name, but in the
    // UTF-8 pair C3 85 it is part of a letter.
    const bool utf8 = IsUtf8(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x20 || byte == 0x7f || (!utf8 && byte >= 0x80 && byte <= 0x9f) ||
            (utf8 && ControlAt(bytes.substr(i)) != 0)) {
            return true;
        }
    }
    return false;
}

void AppendShown(TextBuffer& text, std::string_view bytes) {
    // Most names are printable ASCII without a backslash, written as they are.
    bool plain = true;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        text.Append(bytes);
        return;
    }
    TextBuffer name;
    AppendName(name, bytes);
    AppendEscapes(text, name.View());
}

std::string ShownText(std::string_view bytes) {
    TextBuffer text;
    AppendShown(text, bytes);
    // The view points into the local buffer, so the characters are copied out before it goes.
    return std::string(text.View());
}

std::string TextOf(std::string_view bytes) {
    TextBuffer text;
    AppendName(text, bytes);
    return std::string(text.View());
}

}  // namespace kvdtool
