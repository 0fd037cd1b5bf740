// Numbers' text: every float and double kvd writes reads back to the same value and no shorter text does, in
// the text and the JSON form alike, checked against strtof/strtod and the fewest digits that read back on a
// table of awkward values and a sweep of random bits; the table forms are printf's.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "contents/NumberFormat.h"
#include "contents/Printer.h"

namespace {

constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

float FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

template <typename T>
T ReadBack(const std::string& text) {
    if constexpr (std::is_same_v<T, float>) {
        return std::strtof(text.c_str(), nullptr);
    } else {
        return std::strtod(text.c_str(), nullptr);
    }
}

template <typename T>
bool SameBits(T a, T b) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
}

// The fewest significant digits that read back to value (finite), and the decimal exponent of the first: of
// n digits, the candidates are the two that enclose the value, so the value rounded to n digits and its two
// neighbours in the last place cover them.
template <typename T>
std::pair<int, int> FewestDigits(T value) {
    for (int n = 1;; ++n) {
        char rounded[64];
        std::snprintf(rounded, sizeof rounded, "%.*e", n - 1, static_cast<double>(value));
        const std::string r = rounded;
        const std::size_t e = r.find('e');
        std::string mantissa;
        for (const char c : r.substr(0, e)) {
            if (c >= '0' && c <= '9') {
                mantissa += c;
            }
        }
        const long long whole = std::atoll(mantissa.c_str());
        const int exponent = std::atoi(r.c_str() + e + 1) - n + 1;
        for (const long long candidate : {whole - 1, whole, whole + 1}) {
            const std::string digits = std::to_string(candidate);
            const std::string text =
                std::string(std::signbit(value) ? "-" : "") + digits + "e" + std::to_string(exponent);
            if (candidate > 0 && SameBits(ReadBack<T>(text), value)) {
                return {static_cast<int>(digits.size()), exponent + static_cast<int>(digits.size()) - 1};
            }
        }
    }
}

// The length of the shortest text of a finite value that reads back to it, as printf's %e or %f would write
// it: n significant digits in the exponent form (d.ddde+XX), or the fixed form that ends at the last of them.
template <typename T>
std::size_t ShortestLength(T value) {
    const std::size_t sign = std::signbit(value) ? 1 : 0;
    if (value == 0) {
        return sign + 1;
    }
    const auto [n, exponent] = FewestDigits(value);
    const int power = std::abs(exponent);
    const std::size_t scientific = sign + static_cast<std::size_t>(n) + (n > 1 ? 1 : 0) + 2 + (power >= 100 ? 3 : 2);
    std::size_t fixed = 0;
    if (exponent >= n - 1) {
        fixed = sign + static_cast<std::size_t>(exponent) + 1;
    } else if (exponent >= 0) {
        fixed = sign + static_cast<std::size_t>(n) + 1;
    } else {
        fixed = sign + 2 + static_cast<std::size_t>(-exponent - 1) + static_cast<std::size_t>(n);
    }
    return std::min(scientific, fixed);
}

std::string TextOfFloat(float value) {
    char text[kvdtool::kNumberChars];
    return {text, kvdtool::WriteFloat(text, value)};
}

std::string TextOfDouble(double value) {
    char text[kvdtool::kNumberChars];
    return {text, kvdtool::WriteDouble(text, value)};
}

// A value through the printers as a report writes it: the text form after a label, the JSON form as an
// object's member.
template <typename T>
std::pair<std::string, std::string> Printed(T value) {
    kvdtool::TextBuffer text;
    kvdtool::TextBuffer json;
    {
        kvdtool::TextPrinter printer(text, {});
        if constexpr (std::is_same_v<T, float>) {
            printer.Float(kvdtool::Member("v", "v="), value);
        } else {
            printer.Double(kvdtool::Member("v", "v="), value);
        }
    }
    {
        kvdtool::JsonPrinter printer(json, {});
        printer.Object();
        if constexpr (std::is_same_v<T, float>) {
            printer.Float(kvdtool::Member("v"), value);
        } else {
            printer.Double(kvdtool::Member("v"), value);
        }
        printer.EndObject();
    }
    return {std::string(text.View()), std::string(json.View())};
}

template <typename T>
struct Case {
    T value;
    const char* text;
};

// Where the text changes form or length: the ends of the range, subnormals, signed zeros, powers of two
// (whose lower neighbour is nearer than the upper one), decimals that no float holds, and the switch
// between fixed and exponent form.
const Case<float> kFloats[] = {
    {0.3f, "0.3"},
    {0.025f, "0.025"},
    {0.1f, "0.1"},
    {-0.0f, "-0"},
    {0.0f, "0"},
    {std::numeric_limits<float>::denorm_min(), "1e-45"},
    {FromBits(0x007FFFFF), "1.1754942e-38"},
    {FLT_MIN, "1.1754944e-38"},
    {FLT_MAX, "3.4028235e+38"},
    {-FLT_MAX, "-3.4028235e+38"},
    {0x1p-24f, "5.9604645e-08"},
    {0x1p24f, "16777216"},
    {0x1p100f, "1.2676506e+30"},
    {0.5f, "0.5"},
    {1.0f / 3.0f, "0.33333334"},
    {123456789.0f, "123456792"},
    {0x1.2540d6p+35f, "39359787008"},
    {100.0f, "100"},
    {1e9f, "1e+09"},
    {1e-5f, "1e-05"},
    {0.001f, "0.001"},
    {0.0001f, "1e-04"},
    {kNanF, "nan"},
    {-kNanF, "nan"},
    {kInfF, "inf"},
    {-kInfF, "-inf"},
};

const Case<double> kDoubles[] = {
    {0.3, "0.3"},
    {0.1 + 0.2, "0.30000000000000004"},
    {0.025, "0.025"},
    {static_cast<double>(0.3f), "0.30000001192092896"},
    {-0.0, "-0"},
    {std::numeric_limits<double>::denorm_min(), "5e-324"},
    {DBL_MIN, "2.2250738585072014e-308"},
    {DBL_MAX, "1.7976931348623157e+308"},
    {0x1p-24, "5.960464477539063e-08"},
    {0x1p53, "9007199254740992"},
    {1e-6, "1e-06"},
    {0.0001, "1e-04"},
    {500.0, "500"},
    {kNan, "nan"},
    {kInf, "inf"},
    {-kInf, "-inf"},
};

template <typename T>
void ExpectShortestExact(T value, const std::string& text) {
    EXPECT_TRUE(SameBits(ReadBack<T>(text), value)) << text << " reads back as another value";
    if (std::isfinite(value)) {
        EXPECT_EQ(text.size(), ShortestLength(value)) << text << " is not the shortest text of its value";
    }
}

TEST(NumberFormatTest, FloatsAreTheirShortestExactTextInTextAndJson) {
    for (const auto& c : kFloats) {
        const std::string expected = c.text;
        EXPECT_EQ(TextOfFloat(c.value), expected);
        EXPECT_EQ(kvdtool::FloatText(c.value), expected);
        ExpectShortestExact(c.value, expected);
        const auto [text, json] = Printed(c.value);
        EXPECT_EQ(text, "v=" + expected);
        EXPECT_EQ(json, std::isfinite(c.value) ? "{\"v\":" + expected + "}\n" : "{\"v\":\"" + expected + "\"}\n");
    }
}

TEST(NumberFormatTest, DoublesAreTheirShortestExactTextInTextAndJson) {
    for (const auto& c : kDoubles) {
        const std::string expected = c.text;
        EXPECT_EQ(TextOfDouble(c.value), expected);
        EXPECT_EQ(kvdtool::DoubleText(c.value), expected);
        ExpectShortestExact(c.value, expected);
        const auto [text, json] = Printed(c.value);
        EXPECT_EQ(text, "v=" + expected);
        EXPECT_EQ(json, std::isfinite(c.value) ? "{\"v\":" + expected + "}\n" : "{\"v\":\"" + expected + "\"}\n");
    }
}

// Every exponent, every sign, mantissas at random: whatever bits a file holds, and doubles at random.
TEST(NumberFormatTest, RandomBitsReadBackInTheFewestDigits) {
    std::mt19937_64 random(20240611);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < 100000 && wrong < 10; ++i) {
        const float f = FromBits(static_cast<std::uint32_t>(random()));
        const std::string ft = TextOfFloat(f);
        const double d = std::bit_cast<double>(random());
        const std::string dt = TextOfDouble(d);
        const bool good = SameBits(ReadBack<float>(ft), f) && (!std::isfinite(f) || ft.size() == ShortestLength(f)) &&
                          SameBits(ReadBack<double>(dt), d) && (!std::isfinite(d) || dt.size() == ShortestLength(d));
        if (!good) {
            ADD_FAILURE() << std::hexfloat << f << ": " << ft << ", " << d << ": " << dt;
            ++wrong;
        }
    }
}

// A float's text is worked out from double products where they can tell, and by std::to_chars elsewhere:
// either way it is to_chars' text to the byte. (Every float was compared once.) Random bits over every
// exponent, a dense run of one binade, and the awkward values.
TEST(NumberFormatTest, FloatTextIsToCharsTextToTheByte) {
    std::vector<float> values;
    for (const auto& c : kFloats) {
        values.push_back(c.value);
    }
    std::mt19937 random(7);
    for (int k = 0; k < 1000000; ++k) {
        values.push_back(FromBits(static_cast<std::uint32_t>(random())));
    }
    for (std::uint32_t bits = 0x3F800000u; bits < 0x40000000u; bits += 7) {
        values.push_back(FromBits(bits));
    }
    for (std::uint32_t bits = 1; bits < 200000; ++bits) {
        values.push_back(FromBits(bits));  // subnormals
        values.push_back(FromBits(0x4B800000u - bits));  // just below 2^24
    }
    std::size_t wrong = 0;
    for (const float value : values) {
        if (std::isnan(value)) {
            continue;
        }
        char own[64];
        const std::string expected(own, std::to_chars(own, own + sizeof own, value).ptr);
        if (TextOfFloat(value) != expected && ++wrong <= 10) {
            ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(value) << ": " << TextOfFloat(value)
                          << " against " << expected;
        }
    }
}

// The table's floats, and powers of ten with their neighbours, where fixed forms change length.
std::vector<float> AwkwardFloats() {
    std::vector<float> values;
    for (const auto& c : kFloats) {
        values.push_back(c.value);
    }
    for (int exponent = -45; exponent <= 38; ++exponent) {
        const float power = std::strtof(("1e" + std::to_string(exponent)).c_str(), nullptr);
        for (const float value : {power, std::nextafter(power, 0.0f), std::nextafter(power, FLT_MAX)}) {
            values.push_back(value);
            values.push_back(-value);
        }
        const float below = std::strtof(("9.999999995e" + std::to_string(exponent)).c_str(), nullptr);
        values.push_back(below);
        values.push_back(std::nextafter(below, 0.0f));
    }
    return values;
}

TEST(NumberFormatTest, BufferHoldsEverythingAppendedAcrossGrowth) {
    kvdtool::TextBuffer buffer;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const float value = static_cast<float>(i) * 0.37f - 100.0f;
        buffer.Float(value);
        buffer.Append(',');
        buffer.Integer(-i);
        buffer.Append(std::string_view(";"));
        buffer.JsonFloat(i % 5000 == 0 ? kInfF : value);
        buffer.Append('\n');
        char own[32];
        const std::string text(own, std::to_chars(own, own + sizeof own, value).ptr);
        expected += text + "," + std::to_string(-i) + ";" + (i % 5000 == 0 ? std::string("\"inf\"") : text) + "\n";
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
