// A time given on the command line, rounded to the nearest float.
#include "tools/kvd/TimeArgument.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kvdtool {

std::optional<float> TimeOf(const std::string& text) {
    float time = 0.0f;
    const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), time);
    if (error != std::errc() || end != text.data() + text.size() || std::isnan(time)) {
        return std::nullopt;
    }
    return time;
}

CLI::Validator TimeArgument() {
    return CLI::Validator(
        [](const std::string& text) { return TimeOf(text) ? std::string() : "not a time: " + text; }, "T");
}

}  // namespace kvdtool
