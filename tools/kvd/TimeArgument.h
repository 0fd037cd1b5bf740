// A time given on the command line (--time, --from, --to): the decimal text rounded to the nearest float, the
// precision of the file's times, so that it compares exactly with them.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace kvdtool {

// T rounded to the nearest float, or nothing when it is no number (NaN equals no time, so it is none either).
// A leading '+' is allowed; a value beyond the float range is too large a time and refused.
std::optional<float> TimeOf(const std::string& text);

// The check of an option that takes such a time.
CLI::Validator TimeArgument();

}  // namespace kvdtool
