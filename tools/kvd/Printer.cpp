// JsonPrinter's scopes, separators and strings.
#include "tools/kvd/Printer.h"
#include "tools/kvd/Names.h"

namespace kvdtool {

// Before must run while the enclosing scope is still on top, since it writes that scope's
// separator and key; only then does Push make the new scope current, with nothing written yet.
// Each Open needs one Close, which takes the scope off again.
void JsonPrinter::Open(std::string_view key, char bracket, bool list, Layout layout) {
    Before(key);
    text.Append(bracket);
    Push({list, false, layout});
}

void JsonPrinter::Close(char bracket) {
    // Lowering depth first yields the scope being closed and leaves depth as the enclosing
    // indentation, so the bracket lines up with the line that opened it. An empty scope gets no
    // break and prints as a bare pair.
    const Level level = levels[--depth];
    if (level.layout == Layout::Lines && level.written) {
        LineBreak(depth);
    }
    text.Append(bracket);
    // Closing the outermost scope ends the document with a newline.
    if (depth == 0) {
        text.Append('\n');
    }
}

void JsonPrinter::Before(std::string_view key) {
    // The outermost value has no scope around it, hence no separator, break or key.
    if (depth == 0) {
        return;
    }
    Level& level = levels[depth - 1];
    const bool lines = level.layout == Layout::Lines;
    if (level.written) {
        // With one item per line a break follows the comma, so a space there would trail at the
        // line's end.
        text.Append(spaced && !lines ? std::string_view(", ") : std::string_view(","));
    }
    level.written = true;
    if (lines) {
        LineBreak(depth);
    }
    // Items of a list have no name, so the key passed for them is ignored.
    if (!level.list) {
        String(key);
        text.Append(spaced ? std::string_view(": ") : std::string_view(":"));
    }
}

void JsonPrinter::LineBreak(std::size_t depth) {
    text.Append('\n');
    for (std::size_t k = 0; k < depth * static_cast<std::size_t>(indent); ++k) {
        text.Append(' ');
    }
}

void JsonPrinter::String(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t start = text.Size();
    text.Append('"');
    AppendName(text, bytes);
    // Escapes in place of what the name's text holds that a JSON string cannot: quotes, backslashes
    // and control characters; rare, so the text is rewritten only when one is there.
    std::string_view written = text.View().substr(start + 1);
    bool plain = true;
    for (const char c : written) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
        // control characters.
        plain = plain && c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
    }
    if (!plain) {
        // A copy, because written views the very text that is cut back and overwritten next.
        const std::string raw(written);
        // Keeps the opening quote, which sits at start.
        text.Truncate(start + 1);
        for (const char c : raw) {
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
    text.Append('"');
}

}  // namespace kvdtool
