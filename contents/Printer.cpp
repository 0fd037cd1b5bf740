// JsonPrinter's strings: plain ones as they are, others with their escapes.
#include "contents/Printer.h"

#include "contents/Names.h"

namespace kvdtool {

// Name and Word both end here, so program words are escaped by the same rule as names from a file.
void JsonPrinter::String(std::string_view bytes) {
    text.Append('"');
    // Most names and every key are plain ASCII, written as they are.
    bool plain = true;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters, quotes and backslashes need escapes, and bytes from 0x80 up have to
        // pass through AppendName first; one such byte sends the whole string to Escaped.
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        text.Append(bytes);
    } else {
        Escaped(bytes);
    }
    text.Append('"');
}

void JsonPrinter::Escaped(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    TextBuffer name;
    // The name's text is built in a buffer of its own, because it still has to be escaped before
    // it joins the output.
    AppendName(name, bytes);
    for (const char c : name.View()) {
        // Where char is signed, a byte of 0x80 or more would be negative, pass the test below 0x20
        // and index kHex out of range.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                text.Append(std::string_view("\\\""));
                break;
            case '\\':
                text.Append(std::string_view("\\\\"));
                break;
            case '\b':
                text.Append(std::string_view("\\b"));
                break;
            case '\f':
                text.Append(std::string_view("\\f"));
                break;
            case '\n':
                text.Append(std::string_view("\\n"));
                break;
            case '\r':
                text.Append(std::string_view("\\r"));
                break;
            case '\t':
                text.Append(std::string_view("\\t"));
                break;
            default:
                if (byte < 0x20) {
                    text.Append(std::string_view("\\u00"));
                    text.Append(kHex[byte >> 4]);
                    text.Append(kHex[byte & 0xf]);
                } else {
                    text.Append(c);
                }
        }
    }
}

}  // namespace kvdtool
