// Numbers given on kvd's command line, in decimal only: whole numbers, real numbers within bounds, and
// times rounded to the precision of the file's times.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace kvdtool {

// A whole number as kvd reads one: an optional sign and decimal digits, nothing else, so "014" is 14, "+12"
// is 12 and "-0" is 0, while "0x0c", " 12", "1e3" and "" are none.
struct Decimal {
    std::string text;  // its plain text: no '+', no leading zeros, "0" for -0; empty when it is none
    bool inRange;      // whether it lies within the 64-bit signed range (false when it is none)
};
Decimal DecimalText(std::string_view text);

// Makes every option of app and its subcommands whose value is a whole number (CLI11's INT and UINT types,
// or an option given the type name INT) read its text through DecimalText before anything else sees it.
// CLI11's own conversion takes 0x, 0b and leading-0 octal forms and skips leading spaces; the plain text it
// is handed then reads as the decimal number given. Called once, after every option was added.
void ReadWholeNumbersInDecimal(CLI::App& app);

// A real number as kvd reads one: an optional sign, decimal digits with an optional fraction, and an
// optional exponent ("2", "-0.5", ".5", "5.", "1e-3"), or "inf" as kvd writes an infinite value; nothing
// else, so "0x1p-3", " 2", "1e", "infinity" and "nan" are none. Answers why text is none ("not a number in
// decimal digits: ...", or "out of range: ..." for one too large or too small for a double, or a float), or
// empty, with value the number rounded to the nearest double (float).
std::string ReadReal(std::string_view text, double& value);
std::string ReadReal(std::string_view text, float& value);

// What a real-number option accepts besides numbers above 0, all finite ones of which it takes.
struct RealBounds {
    bool zero = false;      // 0 too
    bool infinity = false;  // +inf too
};

// The check of a real-number option: a number as ReadReal reads one, within the bounds. what names the
// value in the message, as "a tolerance"; description is its type in the help ("X>0").
CLI::Validator RealArgument(std::string_view what, RealBounds bounds, std::string description);

// A time given on the command line (--time, --from, --to): rounded to the nearest float, the precision of the
// file's times, so that it compares exactly with them; nothing when it is no number ReadReal reads.
std::optional<float> TimeOf(const std::string& text);

// The check of an option that takes such a time.
CLI::Validator TimeArgument();

}  // namespace kvdtool
