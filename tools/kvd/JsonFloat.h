// Floats as kvd writes them: 9 significant digits, which round-trip single precision.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/kvd/NumberFormat.h"

namespace kvdtool {

// A float as a JSON value: the number its 9 significant digits read as (an integer when they hold no
// point or exponent, as a JSON parser reads them), or one of the strings above.
inline nlohmann::ordered_json JsonFloat(float value) {
    const std::string text = FloatText(value);
    if (!std::isfinite(value)) {
        return text;
    }
    if (text.find_first_of(".eE") == std::string::npos) {
        std::int64_t whole = 0;
        std::from_chars(text.data(), text.data() + text.size(), whole);
        return text[0] == '-' ? nlohmann::ordered_json(whole)
                              : nlohmann::ordered_json(static_cast<std::uint64_t>(whole));
    }
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace kvdtool
