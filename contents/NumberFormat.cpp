// Numbers' text through std::to_chars: without a precision it gives the shortest text that reads back to
// the same value (0.3f as 0.3, where nine digits would write 0.300000012), the form the standard defines,
// so every number kvd writes is that of the one call. A float's text is mostly found by a few double
// products instead, several times faster; wherever they could be off, to_chars writes it.
#include "contents/NumberFormat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kvdtool {
namespace {

// to_chars writes a NaN as "nan" or "-nan" by its sign bit; kvd names every NaN alike.
template <typename T>
char* WriteName(char* out, T value) {
    const std::string_view name = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    return std::copy(name.begin(), name.end(), out);
}

template <typename T>
char* WriteShortest(char* out, T value) {
    if (!std::isfinite(value)) {
        return WriteName(out, value);
    }
    return std::to_chars(out, out + kNumberChars, value).ptr;
}

// Powers of ten as the nearest doubles; the largest is what the smallest denormal needs.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                   1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27,
                                   1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41,
                                   1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53};
// 10^-45 to 10^8, where a float below 2^24 may begin its next decade.
constexpr double kDecades[] = {1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35,
                               1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24,
                               1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13,
                               1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,
                               1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8};
constexpr std::uint32_t kIntegerPowers[] = {1,      10,      100,      1000,      10000,
                                            100000, 1000000, 10000000, 100000000, 1000000000};

// A scaled value closer than this to a rounding tie, to an integer bound or to a decade is left to
// std::to_chars: the scaling below is off by less than 3e-7 (two roundings of a double below 1e9).
constexpr double kDoubt = 1e-6;

// The shortest digits of a float as the nine-digit integer they start (the digits, then zeros), how many
// digits, and the decimal exponent of the first.
struct Shortest {
    std::uint32_t nine = 0;
    int count = 0;
    int exponent = 0;
};

// The shortest digits that read back to a float's magnitude (finite, above 0 and below 2^24, where the fixed
// form's digits are the value's own), and of those the nearest to it, as to_chars finds them: the decimals
// that read back are those strictly between the midpoints to the float's neighbours. Scaled by 10^(8 - k)
// for the value's decade k, the midpoints enclose integers, and the digits are the multiple of the highest
// power of ten among them nearest to the scaled value. False when the double arithmetic cannot tell.
bool ShortestDigits(float magnitude, Shortest& out) {
    const double value = magnitude;
    // The neighbours are the next bit patterns of a positive float; the midpoints are exact in double, as a
    // float's neighbours differ from it in its last bits only.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
    const double below = (value + static_cast<double>(std::bit_cast<float>(bits - 1))) / 2.0;
    const double above = (value + static_cast<double>(std::bit_cast<float>(bits + 1))) / 2.0;
    // log10(2) times the binary exponent: the decimal one or one less.
    const int binary = static_cast<int>((std::bit_cast<std::uint64_t>(value) >> 52) & 0x7FF) - 1023;
    int k = (binary * 78913) >> 18;
    k += value >= kDecades[k + 46] ? 1 : 0;
    const double scale = kPowersOfTen[8 - k];
    const double scaled = value * scale;
    const double low = below * scale;
    const double high = above * scale;
    if (scaled < 1e8 + kDoubt || high > 1e9 - kDoubt) {
        return false;
    }
    // Truncation is the floor of these positive values; one near an integer is left to to_chars.
    auto lowFloor = static_cast<std::uint32_t>(low);
    auto highFloor = static_cast<std::uint32_t>(high);
    auto scaledFloor = static_cast<std::uint32_t>(scaled);
    const double lowFraction = low - static_cast<double>(lowFloor);
    const double highFraction = high - static_cast<double>(highFloor);
    if (std::fabs(lowFraction - 0.5) > 0.5 - kDoubt || std::fabs(highFraction - 0.5) > 0.5 - kDoubt) {
        return false;
    }
    // The integers between the midpoints are lowFloor + 1 to highFloor; in units of 10^power, those above
    // lowFloor / 10^power up to highFloor / 10^power. The highest power with one of them:
    int power = 0;
    while (highFloor / 10 > lowFloor / 10) {
        lowFloor /= 10;
        highFloor /= 10;
        scaledFloor /= 10;
        ++power;
    }
    // The two multiples around the scaled value, scaledFloor and scaledFloor + 1 in those units; the nearer
    // of them that lies between the midpoints.
    const double unit = kPowersOfTen[power];
    const double toDown = scaled - static_cast<double>(scaledFloor) * unit;
    const double toUp = unit - toDown;
    const bool downIn = scaledFloor > lowFloor;
    const bool upIn = scaledFloor < highFloor;
    if (highFloor <= lowFloor || std::fabs(toDown - toUp) < 2 * kDoubt || !(downIn || upIn)) {
        return false;
    }
    const std::uint32_t digits = scaledFloor + ((toDown < toUp ? downIn : !upIn) ? 0 : 1);
    const std::uint32_t nine = digits * kIntegerPowers[power];
    if (nine == 1000000000u) {
        // Rounded up into the next decade: the one digit 1 there.
        out = {100000000u, 1, k + 1};
    } else {
        out = {nine, 9 - power, k};
    }
    return true;
}

// "00" to "99".
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495"
    "05152535455565758596061626364656667686970717273747576777879808182838485868788899091929394959697989"
    "9";

std::uint64_t Pair(std::uint32_t value) {
    std::uint16_t pair = 0;
    std::memcpy(&pair, kPairs + 2 * value, 2);
    return pair;
}

// The eight characters of an eight-digit number as they lie in memory, made in a register: a text stored
// a few bytes at a time and read back whole would wait for the stores.
std::uint64_t EightDigits(std::uint32_t value) {
    const std::uint64_t a = Pair(value / 1000000u);
    const std::uint64_t b = Pair(value / 10000u % 100u);
    const std::uint64_t c = Pair(value / 100u % 100u);
    const std::uint64_t d = Pair(value % 100u);
    if constexpr (std::endian::native == std::endian::little) {
        return a | b << 16 | c << 32 | d << 48;
    }
    return a << 48 | b << 32 | c << 16 | d;
}

// The bytes of text from character skip on, as they lie in memory.
std::uint64_t Skip(std::uint64_t text, int skip) {
    const auto bits = static_cast<unsigned>(8 * skip);
    return std::endian::native == std::endian::little ? text >> bits : text << bits;
}

void Store(char* out, std::uint64_t text) { std::memcpy(out, &text, 8); }

// The text to_chars writes for the digits: the fixed form where it is no longer than the exponent form
// (d.ddde+XX), the digits then padded with zeros to the point or led by "0." and zeros. Writes whole
// groups of characters and moves on by what belongs to the text: out has kNumberChars of room, and a
// text in the fixed form is no longer than the exponent form of nine digits.
char* WriteDigits(char* out, bool negative, const Shortest& shortest) {
    const int n = shortest.count;
    const int e = shortest.exponent;
    // The first digit, then the other eight (the shortest digits, then zeros).
    const char first = static_cast<char>('0' + shortest.nine / 100000000u);
    const std::uint64_t rest = EightDigits(shortest.nine % 100000000u);
    *out = '-';
    out += negative ? 1 : 0;
    const int scientific = n + (n > 1 ? 1 : 0) + 4;
    const int fixed = e >= n - 1 ? e + 1 : (e >= 0 ? n + 1 : n + 1 - e);
    if (fixed > scientific) {
        out[0] = first;
        out[1] = '.';
        Store(out + 2, rest);
        out += n > 1 ? n + 1 : 1;
        const int power = e < 0 ? -e : e;
        out[0] = 'e';
        out[1] = e < 0 ? '-' : '+';
        std::memcpy(out + 2, kPairs + 2 * power, 2);
        return out + 4;
    }
    if (e < 0) {
        constexpr char kLead[8] = {'0', '.', '0', '0', '0', '0', '0', '0'};
        std::memcpy(out, kLead, sizeof kLead);
        out += 1 - e;
        out[0] = first;
        Store(out + 1, rest);
        return out + n;
    }
    out[0] = first;
    Store(out + 1, rest);
    if (e >= n - 1) {
        // An integer below 2^24: its digits, then the zeros to the point, are the nine.
        return out + e + 1;
    }
    out[e + 1] = '.';
    Store(out + e + 2, Skip(rest, e));
    return out + n + 1;
}

}  // namespace

char* WriteFloat(char* out, float value) {
    const float magnitude = std::fabs(value);
    Shortest shortest;
    if (magnitude > 0.0f && magnitude < 0x1p24f && ShortestDigits(magnitude, shortest)) {
        return WriteDigits(out, std::signbit(value), shortest);
    }
    return WriteShortest(out, value);
}

char* WriteDouble(char* out, double value) { return WriteShortest(out, value); }

void TextBuffer::Integer(std::int64_t value) {
    char* at = Room(kNumberChars);
    used = static_cast<std::size_t>(std::to_chars(at, at + kNumberChars, value).ptr - text.data());
}

void TextBuffer::Unsigned(std::uint64_t value) {
    char* at = Room(kNumberChars);
    used = static_cast<std::size_t>(std::to_chars(at, at + kNumberChars, value).ptr - text.data());
}

void TextBuffer::JsonDouble(double value) {
    if (std::isfinite(value)) {
        Shortest(value);
        return;
    }
    Append('"');
    Shortest(value);
    Append('"');
}

void TextBuffer::Fixed(double value, int precision, int width) {
    // The longest fixed text of a double: 309 digits before the point, the precision after it.
    const std::size_t room = kNumberChars + 320 + static_cast<std::size_t>(precision);
    char* at = Room(room);
    const char* end = std::to_chars(at, at + room, value, std::chars_format::fixed, precision).ptr;
    RightAlign(static_cast<std::size_t>(end - at), width);
}

void TextBuffer::General(double value, int precision) {
    const std::size_t room = kNumberChars + static_cast<std::size_t>(precision);
    char* at = Room(room);
    used = static_cast<std::size_t>(std::to_chars(at, at + room, value, std::chars_format::general, precision).ptr -
                                    text.data());
}

void TextBuffer::Padded(std::string_view value, int width, bool left) {
    const std::size_t pad = static_cast<std::size_t>(std::max(width, 0)) > value.size()
                                ? static_cast<std::size_t>(width) - value.size()
                                : 0;
    if (!left) {
        for (std::size_t k = 0; k < pad; ++k) {
            Append(' ');
        }
    }
    Append(value);
    if (left) {
        for (std::size_t k = 0; k < pad; ++k) {
            Append(' ');
        }
    }
}

void TextBuffer::Padded(std::int64_t value, int width) {
    char* at = Room(kNumberChars);
    const char* end = std::to_chars(at, at + kNumberChars, value).ptr;
    RightAlign(static_cast<std::size_t>(end - at), width);
}

// The length characters just written at the end, moved right to fill width with leading spaces.
void TextBuffer::RightAlign(std::size_t length, int width) {
    const std::size_t field = static_cast<std::size_t>(std::max(width, 0));
    if (length >= field) {
        used += length;
        return;
    }
    const std::size_t pad = field - length;
    char* at = Room(field);
    std::memmove(at + pad, at, length);
    std::memset(at, ' ', pad);
    used += field;
}

void TextBuffer::JsonFloat(float value) {
    if (std::isfinite(value)) {
        Float(value);
        return;
    }
    Append('"');
    Float(value);
    Append('"');
}

}  // namespace kvdtool
