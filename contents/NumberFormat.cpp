// Float and integer text through std::to_chars: "%.9g" is to_chars' general form with 9 digits,
// which the standard defines as printf's. Nine digits are mostly made from one double product
// instead, several times faster; wherever that product could round the other way, to_chars decides.
#include "contents/NumberFormat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kvdtool {
namespace {

// Powers of ten as the nearest doubles; the largest is what the smallest denormal needs.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                   1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27,
                                   1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41,
                                   1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53};

// A scaled value closer than this to a rounding tie, or to a decade, is left to std::to_chars: the
// scaling below is off by less than 3e-7 (two roundings of a double below 1e9).
constexpr double kDoubt = 1e-6;

// The nine significant digits of magnitude (a float's, finite and not zero) as an integer in
// [1e8, 1e9), rounded as printf rounds, and the decimal exponent of the first; false when the
// double arithmetic cannot tell.
bool NineDigits(double magnitude, std::uint32_t& digits, int& exponent) {
    // log10(2) times the binary exponent: the decimal one or one less; the loop corrects it.
    const int binary = static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
    int k = (binary * 78913) >> 18;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int p = 8 - k;
        if (p < -53 || p > 53) {
            return false;
        }
        const double scaled = p >= 0 ? magnitude * kPowersOfTen[p] : magnitude / kPowersOfTen[-p];
        if (std::fabs(scaled - 1e8) < kDoubt || std::fabs(scaled - 1e9) < kDoubt) {
            return false;
        }
        if (scaled < 1e8) {
            --k;
            continue;
        }
        if (scaled >= 1e9) {
            ++k;
            continue;
        }
        const double whole = static_cast<double>(static_cast<std::uint32_t>(scaled));
        const double fraction = scaled - whole;
        if (std::fabs(fraction - 0.5) < kDoubt) {
            return false;
        }
        digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1u : 0u);
        exponent = k;
        if (digits == 1000000000u) {
            digits = 100000000u;
            ++exponent;
        }
        return true;
    }
    return false;
}

// printf's "%.9g" from the nine digits: fixed for exponents from -4 to 8, otherwise d.ddde+XX;
// trailing zeros of the fraction go, and the point with them when nothing follows it.
char* WriteNine(char* out, bool negative, std::uint32_t digits, int exponent) {
    char d[9];
    for (int i = 8; i >= 0; --i) {
        d[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int last = 8;  // the last digit that is not a trailing zero
    while (last > 0 && d[last] == '0') {
        --last;
    }
    if (negative) {
        *out++ = '-';
    }
    if (exponent < -4 || exponent >= 9) {
        *out++ = d[0];
        if (last > 0) {
            *out++ = '.';
            std::memcpy(out, d + 1, static_cast<std::size_t>(last));
            out += last;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int power = exponent < 0 ? -exponent : exponent;
        *out++ = static_cast<char>('0' + power / 10);
        *out++ = static_cast<char>('0' + power % 10);
        return out;
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int z = -1; z > exponent; --z) {
            *out++ = '0';
        }
        std::memcpy(out, d, static_cast<std::size_t>(last) + 1);
        return out + last + 1;
    }
    std::memcpy(out, d, static_cast<std::size_t>(exponent) + 1);
    out += exponent + 1;
    if (last > exponent) {
        *out++ = '.';
        std::memcpy(out, d + exponent + 1, static_cast<std::size_t>(last - exponent));
        out += last - exponent;
    }
    return out;
}

char* WriteName(char* out, float value) {
    const std::string_view name = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    return std::copy(name.begin(), name.end(), out);
}

}  // namespace

char* WriteFloat9(char* out, float value) {
    if (!std::isfinite(value)) {
        return WriteName(out, value);
    }
    std::uint32_t digits = 0;
    int exponent = 0;
    if (value != 0.0f && NineDigits(std::fabs(static_cast<double>(value)), digits, exponent)) {
        return WriteNine(out, std::signbit(value), digits, exponent);
    }
    return std::to_chars(out, out + kNumberChars, static_cast<double>(value), std::chars_format::general, 9).ptr;
}

void TextBuffer::Integer(std::int64_t value) {
    char* at = Room(kNumberChars);
    used = static_cast<std::size_t>(std::to_chars(at, at + kNumberChars, value).ptr - text.data());
}

void TextBuffer::Unsigned(std::uint64_t value) {
    char* at = Room(kNumberChars);
    used = static_cast<std::size_t>(std::to_chars(at, at + kNumberChars, value).ptr - text.data());
}

void TextBuffer::Shortest(double value) {
    if (std::isnan(value)) {
        Append(std::string_view("nan"));
        return;
    }
    if (std::isinf(value)) {
        Append(std::string_view(value > 0 ? "inf" : "-inf"));
        return;
    }
    // The shortest digits that read back to the value, laid out as "%.*g" lays out that many digits. The
    // digits are taken as to_chars chose them: "%.*g" of the value rounds its exact binary value instead,
    // which can end on the other digit where the value is a power of two (2^-24 would read back as
    // another double).
    char scientific[kNumberChars];
    const char* end = std::to_chars(scientific, scientific + kNumberChars, value, std::chars_format::scientific).ptr;
    const char* e = std::find(static_cast<const char*>(scientific), end, 'e');
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    std::string_view mantissa(scientific, static_cast<std::size_t>(e - scientific));
    const bool negative = mantissa.front() == '-';
    std::string digits;
    for (const char c : mantissa) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    const int count = static_cast<int>(digits.size());
    if (exponent < -4 || exponent >= count) {
        Append(std::string_view(scientific, static_cast<std::size_t>(end - scientific)));
        return;
    }
    if (negative) {
        Append('-');
    }
    if (exponent < 0) {
        Append(std::string_view("0."));
        for (int k = -1; k > exponent; --k) {
            Append('0');
        }
        Append(digits);
        return;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    Append(std::string_view(digits).substr(0, whole));
    if (whole < digits.size()) {
        Append('.');
        Append(std::string_view(digits).substr(whole));
    }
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
        Float9(value);
        return;
    }
    Append('"');
    Float9(value);
    Append('"');
}

}  // namespace kvdtool
