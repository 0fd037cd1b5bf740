// The UTF-8 test and the Latin-1 reading of names that fail it.
#include "contents/Names.h"

namespace kvdtool {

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
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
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
            text.Append(static_cast<char>(0xc0 | (byte >> 6)));
            text.Append(static_cast<char>(0x80 | (byte & 0x3f)));
        }
    }
}

std::string TextOf(std::string_view bytes) {
    TextBuffer text;
    AppendName(text, bytes);
    return std::string(text.View());
}

}  // namespace kvdtool
