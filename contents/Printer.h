// The output layer: a report is one sequence of calls, written by TextPrinter as text or by
// JsonPrinter as a JSON document, with one rule for floats, doubles and names in both.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "contents/Names.h"
#include "contents/NumberFormat.h"

namespace kvdtool {

// A value's place in each form: its key in the JSON document (none inside a list), and the text written
// before it in the text form and the column it fills there. A value may belong to one form only.
struct Field {
    std::string_view key;
    std::string_view label;
    bool text = true;
    bool json = true;
    // The text form's column: the value's text padded with spaces to this many bytes, before it (right
    // aligned) or, when negative, after it; 0 for none.
    int width = 0;
};

inline Field Member(std::string_view key, std::string_view label = {}, int width = 0) {
    return {key, label, true, true, width};
}
inline Field JsonOnly(std::string_view key = {}) { return {key, {}, false, true}; }
inline Field TextOnly(std::string_view label = {}, int width = 0) { return {{}, label, true, false, width}; }

// How a JSON object or list is laid out: on one line, or one element a line.
enum class Layout { Inline, Lines };

// Where a printer hands its text once it has grown large; none for text someone else writes.
using Sink = std::function<void(std::string_view text)>;

// The text, the sink and the scalars' text, shared by both printers.
class PrinterBase {
public:
    PrinterBase(TextBuffer& text, Sink sink) : text(text), sink(std::move(sink)) {}
    ~PrinterBase() { Flush(); }
    PrinterBase(const PrinterBase&) = delete;
    PrinterBase& operator=(const PrinterBase&) = delete;

    // Hands the text to the sink when it has grown large; called between records.
    void Spill() {
        if (text.Size() >= kSpillBytes) {
            Flush();
        }
    }
    void Flush() {
        if (sink && text.Size() > 0) {
            sink(text.View());
            text.Clear();
        }
    }

protected:
    static constexpr std::size_t kSpillBytes = 1 << 16;
    TextBuffer& text;

private:
    Sink sink;
};

// The text form: each value that belongs to it written after its label, in its column, as the report lays it
// out; scopes and JSON-only values write nothing. Every call is inline and a field's form is known where it
// is made, so a value of the other form costs nothing: table rows are written at the speed of the buffer.
class TextPrinter : public PrinterBase {
public:
    static constexpr bool kJson = false;
    using PrinterBase::PrinterBase;

    void Resume(bool, Layout, bool) {}
    void Written() {}

    void Object(std::string_view = {}, Layout = Layout::Inline) {}
    void EndObject() {}
    void List(std::string_view = {}, Layout = Layout::Inline) {}
    void EndList() {}

    void Text(std::string_view literal) { text.Append(literal); }
    void Float(const Field& field, float value) {
        Value(field, [&] { text.Float(value); });
    }
    void Double(const Field& field, double value) {
        Value(field, [&] { text.Shortest(value); });
    }
    // A table's number, to decimals places ("%.*f"): a value that rounds to zero there is written as 0,
    // without a sign. The JSON form writes the value itself.
    void Fixed(const Field& field, double value, int decimals) {
        if (Label(field)) {
            static constexpr double kHalfUnit[] = {5e-1, 5e-2, 5e-3, 5e-4, 5e-5, 5e-6, 5e-7, 5e-8, 5e-9};
            const bool zero = decimals >= 0 && decimals < static_cast<int>(std::size(kHalfUnit)) &&
                              std::fabs(value) < kHalfUnit[decimals];
            if (field.width >= 0) {
                text.Fixed(zero ? 0.0 : value, decimals, field.width);
            } else {
                const std::size_t start = text.Size();
                text.Fixed(zero ? 0.0 : value, decimals, 0);
                Align(start, field.width);
            }
        }
    }
    // A number to digits significant digits ("%.*g"). The JSON form writes the value itself.
    void General(const Field& field, double value, int digits) {
        Value(field, [&] { text.General(value, digits); });
    }
    void Integer(const Field& field, std::int64_t value) {
        if (field.width > 0) {
            if (Label(field)) {
                text.Padded(value, field.width);
            }
        } else {
            Value(field, [&] { text.Integer(value); });
        }
    }
    void Unsigned(const Field& field, std::uint64_t value) {
        Value(field, [&] { text.Unsigned(value); });
    }
    // A name or path, or a message that holds some, as its text: UTF-8 as it is, any other byte as its
    // Latin-1 character, control characters escaped (AppendShown).
    void Name(const Field& field, std::string_view bytes) {
        Value(field, [&] { AppendShown(text, bytes); });
    }
    // Text of the program's own, ASCII: a kind, a code, a message.
    void Word(const Field& field, std::string_view word) {
        Value(field, [&] { text.Append(word); });
    }
    void Bool(const Field& field, bool value) {
        Value(field, [&] { text.Append(value ? std::string_view("yes") : std::string_view("no")); });
    }
    void Null(const Field& field) { Label(field); }

private:
    bool Label(const Field& field) {
        if (field.text && !field.label.empty()) {
            // One copy of a size known where the field is made: most labels are a table's one space.
            char* at = text.Room(field.label.size());
            std::memcpy(at, field.label.data(), field.label.size());
            text.Commit(at + field.label.size());
        }
        return field.text;
    }
    // The label, then the value's text in its column.
    template <typename Write>
    void Value(const Field& field, const Write& write) {
        if (Label(field)) {
            const std::size_t start = text.Size();
            write();
            if (field.width != 0) {
                Align(start, field.width);
            }
        }
    }
    // What was written since start, padded to the width: spaces before it, or after it when the width
    // is negative.
    void Align(std::size_t start, int width) {
        const std::size_t length = text.Size() - start;
        const auto wanted = static_cast<std::size_t>(width < 0 ? -width : width);
        if (length >= wanted) {
            return;
        }
        const std::size_t pad = wanted - length;
        char* end = text.Room(pad);
        if (width > 0) {
            char* begin = end - length;
            std::memmove(begin + pad, begin, length);
            std::memset(begin, ' ', pad);
        } else {
            std::memset(end, ' ', pad);
        }
        text.Commit(end + pad);
    }
};

// The JSON form, written as the calls come: commas, keys and layout from the open scopes, so no
// document is ever held whole. Text-only values and literals write nothing.
class JsonPrinter : public PrinterBase {
public:
    static constexpr bool kJson = true;

    // indent: spaces per level of a Lines scope; spaced: ", " and ": " between the tokens of a line.
    JsonPrinter(TextBuffer& text, Sink sink, int indent = 0, bool spaced = false)
        : PrinterBase(text, std::move(sink)), indent(indent), spaced(spaced) {}

    // Goes on inside a scope that an earlier printer opened, after first elements were written.
    void Resume(bool list, Layout layout, bool empty) { Push({list, !empty, layout}); }
    // The open scope has an element that another printer wrote.
    void Written() { levels[depth - 1].written = true; }

    void Object(std::string_view key = {}, Layout layout = Layout::Inline) { Open(key, '{', false, layout); }
    void EndObject() { Close('}'); }
    void List(std::string_view key = {}, Layout layout = Layout::Inline) { Open(key, '[', true, layout); }
    void EndList() { Close(']'); }

    void Text(std::string_view) {}
    void Float(const Field& field, float value) {
        if (Key(field)) {
            text.JsonFloat(value);
        }
    }
    void Double(const Field& field, double value) {
        if (Key(field)) {
            text.JsonDouble(value);
        }
    }
    void Fixed(const Field& field, double value, int) { Double(field, value); }
    void General(const Field& field, double value, int) { Double(field, value); }
    void Integer(const Field& field, std::int64_t value) {
        if (Key(field)) {
            text.Integer(value);
        }
    }
    void Unsigned(const Field& field, std::uint64_t value) {
        if (Key(field)) {
            text.Unsigned(value);
        }
    }
    void Name(const Field& field, std::string_view bytes) {
        if (Key(field)) {
            String(bytes);
        }
    }
    void Word(const Field& field, std::string_view word) {
        if (Key(field)) {
            String(word);
        }
    }
    void Bool(const Field& field, bool value) {
        if (Key(field)) {
            text.Append(value ? std::string_view("true") : std::string_view("false"));
        }
    }
    void Null(const Field& field) {
        if (Key(field)) {
            text.Append(std::string_view("null"));
        }
    }

private:
    struct Level {
        bool list;
        bool written;  // an element was written
        Layout layout;
    };

    void Open(std::string_view key, char bracket, bool list, Layout layout);
    void Close(char bracket);
    // Writes what goes before a value: the separator, the line break and the key.
    bool Key(const Field& field) {
        if (!field.json) {
            return false;
        }
        Before(field.key);
        return true;
    }
    void Before(std::string_view key);
    void LineBreak(std::size_t depth);
    // A JSON string of the name's text.
    void String(std::string_view bytes);
    // The name's text with what a JSON string cannot hold escaped.
    void Escaped(std::string_view bytes);

    void Push(const Level& level) {
        if (depth == levels.size()) {
            throw std::length_error("JSON nested too deeply");
        }
        levels[depth++] = level;
    }

    // A fixed stack, so that a printer made per piece of a parallel pass allocates nothing.
    std::array<Level, 16> levels{};
    std::size_t depth = 0;
    int indent;
    bool spaced;
};

inline void JsonPrinter::Open(std::string_view key, char bracket, bool list, Layout layout) {
    Before(key);
    text.Append(bracket);
    Push({list, false, layout});
}

inline void JsonPrinter::Close(char bracket) {
    const Level level = levels[--depth];
    if (level.layout == Layout::Lines && level.written) {
        LineBreak(depth);
    }
    text.Append(bracket);
    if (depth == 0) {
        text.Append('\n');
    }
}

inline void JsonPrinter::Before(std::string_view key) {
    if (depth == 0) {
        return;
    }
    Level& level = levels[depth - 1];
    const bool lines = level.layout == Layout::Lines;
    const std::size_t margin = lines ? depth * static_cast<std::size_t>(indent) : 0;
    // One reservation for the separator, the line break and the key: this runs before every value.
    char* at = text.Room(key.size() + margin + 6);
    if (level.written) {
        *at++ = ',';
        if (spaced && !lines) {
            *at++ = ' ';
        }
    }
    level.written = true;
    if (lines) {
        *at++ = '\n';
        for (std::size_t k = 0; k < margin; ++k) {
            *at++ = ' ';
        }
    }
    if (!level.list) {
        // Keys are the program's own ASCII words, written as they are.
        *at++ = '"';
        for (const char c : key) {
            *at++ = c;
        }
        *at++ = '"';
        *at++ = ':';
        if (spaced) {
            *at++ = ' ';
        }
    }
    text.Commit(at);
}

inline void JsonPrinter::LineBreak(std::size_t depth) {
    text.Append('\n');
    for (std::size_t k = 0; k < depth * static_cast<std::size_t>(indent); ++k) {
        text.Append(' ');
    }
}

// Opens an object or list for the lifetime of the scope.
template <typename Printer>
class ObjectScope {
public:
    explicit ObjectScope(Printer& printer, std::string_view key = {}, Layout layout = Layout::Inline)
        : printer(printer) {
        printer.Object(key, layout);
    }
    ~ObjectScope() { printer.EndObject(); }
    ObjectScope(const ObjectScope&) = delete;
    ObjectScope& operator=(const ObjectScope&) = delete;

private:
    Printer& printer;
};

template <typename Printer>
class ListScope {
public:
    explicit ListScope(Printer& printer, std::string_view key = {}, Layout layout = Layout::Inline) : printer(printer) {
        printer.List(key, layout);
    }
    ~ListScope() { printer.EndList(); }
    ListScope(const ListScope&) = delete;
    ListScope& operator=(const ListScope&) = delete;

private:
    Printer& printer;
};

// Runs report(printer) with the printer the form asks for, its text handed to sink as it grows.
template <typename Report>
void Print(bool json, const Sink& sink, Report&& report, int indent = 0, bool spaced = false) {
    TextBuffer text;
    if (json) {
        JsonPrinter printer(text, sink, indent, spaced);
        report(printer);
    } else {
        TextPrinter printer(text, sink);
        report(printer);
    }
}

}  // namespace kvdtool
