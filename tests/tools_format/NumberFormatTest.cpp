// The tool's float text: nine digits are "%.9g" to the character on awkward values and a sweep of
// random bits (every finite float was compared once), and the table forms are printf's.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "contents/NumberFormat.h"

namespace {

std::string Printf9(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string Nine(float value) {
    char text[kvdtool::kNumberChars];
    return {text, kvdtool::WriteFloat9(text, value)};
}

float FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Values where the text changes form or length: the ends of the range, denormals, signed zeros,
// powers of ten and their neighbours (where 9 digits round up into a new decade), exact integers
// past 2^24, and the switch between fixed and exponent form at 1e-5 and 1e9.
std::vector<float> AwkwardFloats() {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1e-45f,
                                 -1e-45f,
                                 std::numeric_limits<float>::denorm_min(),
                                 FromBits(0x007FFFFF),
                                 FLT_MIN,
                                 FLT_MAX,
                                 -FLT_MAX,
                                 FLT_EPSILON,
                                 0.1f,
                                 0.2f,
                                 0.3f,
                                 1.0f / 3.0f,
                                 2.0f / 3.0f,
                                 0.5f,
                                 1.0f,
                                 -1.0f,
                                 16777216.0f,
                                 16777217.0f,
                                 123456789.0f,
                                 999999999.0f,
                                 99999.9961f,
                                 9.99999975e-05f,
                                 1e-5f,
                                 0.0001f,
                                 100000000.0f,
                                 1e9f,
                                 3.14159274f,
                                 0.0250000004f,
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
    for (int exponent = -45; exponent <= 38; ++exponent) {
        const float power = std::strtof(("1e" + std::to_string(exponent)).c_str(), nullptr);
        for (const float value : {power, std::nextafter(power, 0.0f), std::nextafter(power, FLT_MAX)}) {
            values.push_back(value);
            values.push_back(-value);
        }
        // 9.99999999 times the power rounds up to the next power at 9 digits.
        const float below = std::strtof(("9.999999995e" + std::to_string(exponent)).c_str(), nullptr);
        values.push_back(below);
        values.push_back(std::nextafter(below, 0.0f));
    }
    return values;
}

TEST(NumberFormatTest, NineDigitsAreThePrintfTextOfAwkwardValues) {
    for (const float value : AwkwardFloats()) {
        EXPECT_EQ(Nine(value), Printf9(value)) << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value);
    }
}

TEST(NumberFormatTest, NineDigitsOfSomeValuesAsWritten) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {-0.0f, "-0"},
        {1e-45f, "1.40129846e-45"},
        {FLT_MAX, "3.40282347e+38"},
        {0.1f, "0.100000001"},
        {123456789.0f, "123456792"},
        {1e9f, "1e+09"},
        {9.99999975e-05f, "9.99999975e-05"},
        {0.5f, "0.5"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nine(c.value), c.text);
    }
}

// Every exponent, every sign, mantissas at random: whatever bits a file holds.
TEST(NumberFormatTest, NineDigitsAreThePrintfTextOfRandomBits) {
    std::mt19937 random(20240611);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < 1000000 && wrong < 10; ++i) {
        const float value = FromBits(static_cast<std::uint32_t>(random()));
        if (Nine(value) != Printf9(value)) {
            ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value) << ": " << Nine(value)
                          << " against " << Printf9(value);
            ++wrong;
        }
    }
}

std::string ShortestText(double value) {
    kvdtool::TextBuffer buffer;
    buffer.Shortest(value);
    return std::string(buffer.View());
}

// The shortest double text reads back to the same double, and is "%.*g" with its number of digits
// wherever that text reads back too: at powers of two "%.*g" can round the exact value onto the other
// digit (2^-24 to ...062e-08), which does not.
TEST(NumberFormatTest, ShortestDoubleReadsBackAndIsThePrintfFormOfItsDigits) {
    std::vector<double> values = {0.0, -0.0, 0x1p-24, 0x1p-1074, DBL_MIN, DBL_MAX, -DBL_MAX, 0.1, 1e-5, 1e-4,
                                  123456.0, 1e15, 1e16, 1e17, 1.5e300, 5e-324, 100000.0, 0.30000000000000004};
    for (int exponent = -1074; exponent <= 1023; exponent += 7) {
        values.push_back(std::ldexp(1.0, exponent));
        values.push_back(-std::ldexp(1.0, exponent));
    }
    std::mt19937_64 random(20261222);
    for (int k = 0; k < 100000; ++k) {
        const double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    std::size_t wrong = 0;
    for (const double value : values) {
        const std::string text = ShortestText(value);
        const double back = std::strtod(text.c_str(), nullptr);
        int digits = 0;
        for (const char c : text.substr(0, text.find('e'))) {
            digits += c >= '0' && c <= '9' ? 1 : 0;
        }
        // Leading zeros of a fixed form below 1 are no significant digits.
        for (const char c : text) {
            if (c == '-' || c == '.' || c == '0') {
                digits -= c == '0' ? 1 : 0;
                continue;
            }
            break;
        }
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.*g", std::max(digits, 1), value);
        const bool printedReadsBack = std::strtod(printed, nullptr) == value;
        if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(value) ||
            (printedReadsBack && text != printed)) {
            ADD_FAILURE() << std::hexfloat << value << ": " << text << " against %g " << printed;
            if (++wrong == 10) {
                break;
            }
        }
    }
    EXPECT_EQ(ShortestText(0x1p-24), "5.960464477539063e-08");
    EXPECT_EQ(ShortestText(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(ShortestText(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(NumberFormatTest, BufferHoldsEverythingAppendedAcrossGrowth) {
    kvdtool::TextBuffer buffer;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const float value = static_cast<float>(i) * 0.37f - 100.0f;
        buffer.Float9(value);
        buffer.Append(',');
        buffer.Integer(-i);
        buffer.Append(std::string_view(";"));
        buffer.JsonFloat(i % 5000 == 0 ? std::numeric_limits<float>::infinity() : value);
        buffer.Append('\n');
        expected += Printf9(value) + "," + std::to_string(-i) + ";" +
                    (i % 5000 == 0 ? std::string("\"inf\"") : Printf9(value)) + "\n";
    }
    EXPECT_EQ(buffer.View(), expected);
    buffer.Clear();
    EXPECT_EQ(buffer.Size(), 0u);
    buffer.Integer(INT64_MIN);
    EXPECT_EQ(buffer.View(), "-9223372036854775808");
}

// The table forms against printf: fixed with a width, general with a precision, padded text and
// integers, on awkward and random values, NaN of either sign and infinities included.
TEST(NumberFormatTest, TableFormsAreThePrintfText) {
    std::vector<double> values;
    for (const float value : AwkwardFloats()) {
        values.push_back(static_cast<double>(value));
        values.push_back(static_cast<double>(value) * 180.0 / 3.141592653589793);
    }
    values.insert(values.end(), {5e-7, -5e-7, 4.9999999e-7, 0.0000005, 0.0005, -0.0005, 123.4565, 1e300, -1e308,
                                 std::numeric_limits<double>::denorm_min()});
    std::mt19937 random(99);
    for (std::size_t i = 0; i < 100000; ++i) {
        values.push_back(static_cast<double>(FromBits(static_cast<std::uint32_t>(random()))));
        values.push_back(std::uniform_real_distribution<double>(-400.0, 400.0)(random));
    }
    const struct {
        int width;
        int precision;
    } fixed[] = {{12, 6}, {9, 3}, {0, 6}};
    std::size_t wrong = 0;
    for (const double value : values) {
        for (const auto& form : fixed) {
            kvdtool::TextBuffer text;
            text.Append('|');
            text.Fixed(value, form.precision, form.width);
            std::vector<char> expected(400);
            std::snprintf(expected.data(), expected.size(), "|%*.*f", form.width, form.precision, value);
            if (text.View() != expected.data() && wrong++ < 10) {
                ADD_FAILURE() << text.View() << " against " << expected.data();
            }
        }
        kvdtool::TextBuffer text;
        text.General(value, 6);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.6g", value);
        if (text.View() != expected && wrong++ < 10) {
            ADD_FAILURE() << text.View() << " against " << expected;
        }
    }
    kvdtool::TextBuffer text;
    text.Padded("rigid", 9, true);
    text.Append('|');
    text.Padded("x", 4);
    text.Append('|');
    text.Padded("longer than the field", 3);
    text.Append('|');
    text.Padded(-42, 8);
    text.Padded(123456789, 3);
    EXPECT_EQ(text.View(), "rigid    |   x|longer than the field|     -42123456789");
}

}  // namespace
