// The output layer: a report is one sequence of calls, written by TextPrinter as text or by
// JsonPrinter as a JSON document, with one rule for floats, doubles and names in both.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "contents/Names.h"
#include "contents/NumberFormat.h"

namespace kvdtool {

// A value's place in each form: its key in the JSON document (none inside a list) and the text
// written before it in the text form. A value may belong to one form only.
struct Field {
    std::string_view key;
    std::string_view label;
    bool text = true;
    bool json = true;
};

inline Field Member(std::string_view key, std::string_view label = {}) { return {key, label, true, true}; }
inline Field JsonOnly(std::string_view key = {}) { return {key, {}, false, true}; }
inline Field TextOnly(std::string_view label = {}) { return {{}, label, true, false}; }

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
    TextBuffer& Buffer() { return text; }

protected:
    static constexpr std::size_t kSpillBytes = 1 << 16;
    TextBuffer& text;

private:
    Sink sink;
};

// The text form: each value that belongs to it written after its label, as the report lays it out;
// scopes and JSON-only values write nothing.
class TextPrinter : public PrinterBase {
public:
    static constexpr bool kJson = false;
    using PrinterBase::PrinterBase;

    void Object(std::string_view = {}, Layout = Layout::Inline) {}
    void EndObject() {}
    void List(std::string_view = {}, Layout = Layout::Inline) {}
    void EndList() {}

    void Text(std::string_view literal) { text.Append(literal); }
    void Float(const Field& field, float value) {
        if (Label(field)) {
            text.Float9(value);
        }
    }
    void Double(const Field& field, double value) {
        if (Label(field)) {
            text.Shortest(value);
        }
    }
    void Integer(const Field& field, std::int64_t value) {
        if (Label(field)) {
            text.Integer(value);
        }
    }
    void Unsigned(const Field& field, std::uint64_t value) {
        if (Label(field)) {
            text.Unsigned(value);
        }
    }
    // A name or path, or a message that holds some, as its text: UTF-8 as it is, any other byte as its
    // Latin-1 character, control characters escaped (AppendShown).
    void Name(const Field& field, std::string_view bytes) {
        if (Label(field)) {
            AppendShown(text, bytes);
        }
    }
    // Text of the program's own, ASCII: a kind, a code, a message.
    void Word(const Field& field, std::string_view word) {
        if (Label(field)) {
            text.Append(word);
        }
    }
    void Bool(const Field& field, bool value) {
        if (Label(field)) {
            text.Append(value ? std::string_view("yes") : std::string_view("no"));
        }
    }
    void Null(const Field& field) { Label(field); }

private:
    bool Label(const Field& field) {
        if (field.text) {
            text.Append(field.label);
        }
        return field.text;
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
