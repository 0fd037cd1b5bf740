// The printers: one call sequence written as text and as JSON, each value in its form's place, and the text
// form's columns and table numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "contents/Printer.h"

namespace {

using kvdtool::JsonOnly;
using kvdtool::Layout;
using kvdtool::ListScope;
using kvdtool::Member;
using kvdtool::ObjectScope;
using kvdtool::TextOnly;

// What report writes in the form asked, handed over through the sink.
template <typename Report>
std::string Printed(bool json, const Report& report) {
    std::string out;
    kvdtool::Print(
        json, [&out](std::string_view text) { out += text; }, report, 2, true);
    return out;
}

// What report writes as text.
template <typename Report>
std::string Text(const Report& report) {
    std::string out;
    {
        kvdtool::TextBuffer text;
        kvdtool::TextPrinter printer(text, [&out](std::string_view piece) { out += piece; });
        report(printer);
    }
    return out;
}

// A table row in text against the same record in JSON, with values placed in one form only and in a
// different order in each: the JSON id first, the text's after the kind.
template <typename P>
void Row(P& p) {
    ObjectScope<P> document(p, {}, Layout::Lines);
    p.Integer(JsonOnly("id"), 42);
    p.Word(Member("kind", "", -9), "rigid");
    p.Integer(TextOnly(" ", 6), 42);
    {
        ListScope<P> position(p, "position");
        for (const float value : {0.25f, -1.1920929e-07f, -2.5f}) {
            p.Float(JsonOnly(), value);
            p.Fixed(TextOnly(" ", 10), value, 6);
        }
    }
    p.Name(Member("name", "  \""), "Kurbel\xe9");
    p.Text("\"");
    {
        ListScope<P> modes(p, "modes");
        p.General(Member({}, "  q="), 0.000433012698, 6);
    }
    p.Bool(Member("read", "  read "), true);
    p.Null(JsonOnly("time"));
    p.Text("\n");
}

TEST(PrinterTest, OneCallSequenceIsTheTableRowAndTheDocument) {
    EXPECT_EQ(Printed(false, [](auto& p) { Row(p); }),
              "rigid         42   0.250000   0.000000  -2.500000  \"Kurbel\xc3\xa9\"  q=0.000433013  read yes\n");
    EXPECT_EQ(Printed(true, [](auto& p) { Row(p); }),
              "{\n"
              "  \"id\": 42,\n"
              "  \"kind\": \"rigid\",\n"
              "  \"position\": [0.25, -1.1920929e-07, -2.5],\n"
              "  \"name\": \"Kurbel\xc3\xa9\",\n"
              "  \"modes\": [0.000433012698],\n"
              "  \"read\": true,\n"
              "  \"time\": null\n"
              "}\n");
}

// A column pads the value's text to its width, before it or (negative) after it, and leaves a longer value
// whole; a table number that rounds to zero at its decimals loses its sign.
TEST(PrinterTest, ColumnsAndTableNumbers) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::string_view expected;
        void (*print)(kvdtool::TextPrinter& p);
    } cases[] = {
        {"integer, right", "[    -7]", [](auto& p) { p.Integer(TextOnly("[", 6), -7); }},
        {"integer, left", "[-7    ]", [](auto& p) { p.Integer(TextOnly("[", -6), -7); }},
        {"integer wider than its column", "[1234567]", [](auto& p) { p.Integer(TextOnly("[", 3), 1234567); }},
        {"unsigned, exactly the width", "[18446744073709551615]",
         [](auto& p) { p.Unsigned(TextOnly("[", 20), std::uint64_t{18446744073709551615u}); }},
        {"word, left", "[ab   ]", [](auto& p) { p.Word(TextOnly("[", -5), "ab"); }},
        {"name, right, its escaped text padded", "[  a\\tb]", [](auto& p) { p.Name(TextOnly("[", 6), "a\tb"); }},
        {"bool, right", "[  yes]", [](auto& p) { p.Bool(TextOnly("[", 5), true); }},
        {"float, right", "[   0.5]", [](auto& p) { p.Float(TextOnly("[", 6), 0.5f); }},
        {"fixed, right", "[   -1.250]", [](auto& p) { p.Fixed(TextOnly("[", 9), -1.25, 3); }},
        {"fixed, left", "[-1.250   ]", [](auto& p) { p.Fixed(TextOnly("[", -9), -1.25, 3); }},
        {"fixed below half a unit, negative", "[    0.000]", [](auto& p) { p.Fixed(TextOnly("[", 9), -0.0004, 3); }},
        {"fixed, negative zero", "[0.000000]", [](auto& p) { p.Fixed(TextOnly("["), -0.0, 6); }},
        {"fixed, just past half a unit", "[ -0.001]", [](auto& p) { p.Fixed(TextOnly("[", 7), -0.00051, 3); }},
        {"fixed, no decimals", "[-2]", [](auto& p) { p.Fixed(TextOnly("["), -1.7, 0); }},
        {"fixed, NaN", "[      nan]", [](auto& p) { p.Fixed(TextOnly("[", 9), kNan, 3); }},
        {"general", "[1.46958e-20]", [](auto& p) { p.General(TextOnly("["), 1.46957618e-20, 6); }},
        {"JSON-only values write nothing", "[]",
         [](auto& p) {
             p.Integer(JsonOnly("n"), 5);
             p.Fixed(JsonOnly("f"), 1.0, 3);
             p.Word(TextOnly("["), "");
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text([&c](kvdtool::TextPrinter& p) {
                      c.print(p);
                      p.Text("]");
                  }),
                  c.expected)
            << c.what;
    }
    // In JSON a table number is the value itself, and a column is no part of the document.
    const std::string json = Printed(true, [](auto& p) {
        ListScope<std::remove_reference_t<decltype(p)>> list(p);
        p.Fixed(Member({}, "", 12), -0.03125, 1);
        p.General(Member({}, "", -12), 0.125, 1);
        p.Integer(TextOnly("", 4), 1);
    });
    EXPECT_EQ(json, "[-0.03125, 0.125]\n");
}

}  // namespace
