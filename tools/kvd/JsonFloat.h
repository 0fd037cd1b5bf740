// Floats as kvd writes them: 9 significant digits, which round-trip single precision.
#pragma once

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/kvd/NumberFormat.h"

namespace kvdtool {

// The text of a float: "%.9g", with "nan", "inf" and "-inf" for the values JSON has no number for.
inline std::string FloatText(float value) {
    char text[kNumberChars];
    return {text, WriteFloat9(text, value)};
}

// A float as a JSON value: a number written with 9 significant digits, or one of the strings above.
inline nlohmann::ordered_json JsonFloat(float value) {
    if (!std::isfinite(value)) {
        return FloatText(value);
    }
    return nlohmann::ordered_json::parse(FloatText(value));
}

}  // namespace kvdtool
