// Whole and real numbers in decimal, for every option of kvd that takes one.
#include "tools/kvd/NumberArgument.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kvdtool {
namespace {

// Whether the option's value is a whole number, by the type CLI11 gives it or the one it was given.
bool IsWholeNumberOption(const CLI::Option& option) {
    if (option.get_type_size() == 0) {
        return false;  // a flag
    }
    const std::string type = option.get_type_name();
    const std::string first = type.substr(0, type.find(':'));
    return first == "INT" || first == "UINT";
}

// from_chars reads what strtod does but for leading spaces, a '+' and hexadecimal; of its words only "inf",
// as kvd writes an infinite value, is taken.
template <typename Real>
std::string Read(std::string_view text, Real& value) {
    const bool sign = !text.empty() && (text[0] == '+' || text[0] == '-');
    const std::string_view number = text.substr(sign ? 1 : 0);
    const bool decimal =
        number == "inf" || (!number.empty() && ((number[0] >= '0' && number[0] <= '9') || number[0] == '.'));
    const char* first = text.data() + (sign && text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (!decimal || error == std::errc::invalid_argument || end != text.data() + text.size()) {
        return "not a number in decimal digits: " + std::string(text);
    }
    return error == std::errc() ? std::string() : "out of range: " + std::string(text);
}

}  // namespace

std::string ReadReal(std::string_view text, double& value) { return Read(text, value); }
std::string ReadReal(std::string_view text, float& value) { return Read(text, value); }

Decimal DecimalText(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return {"", false};
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return {"", false};
        }
    }
    while (text.size() > 1 && text[0] == '0') {
        text.remove_prefix(1);
    }
    if (text == "0") {
        return {"0", true};
    }
    // The magnitude fits in 64 bits when it has fewer digits than the limit, or as many and compares below
    // it (texts of equal length compare as their numbers).
    constexpr std::string_view kMostPositive = "9223372036854775807";
    constexpr std::string_view kMostNegative = "9223372036854775808";
    const std::string_view most = negative ? kMostNegative : kMostPositive;
    const bool inRange = text.size() < most.size() || (text.size() == most.size() && text <= most);
    return {(negative ? "-" : "") + std::string(text), inRange};
}

void ReadWholeNumbersInDecimal(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        if (!IsWholeNumberOption(*option)) {
            continue;
        }
        // A transform runs before the option's checks and its conversion, and leaves the help text as it is.
        option->transform(CLI::Validator(
            [](std::string& text) -> std::string {
                Decimal plain = DecimalText(text);
                if (plain.text.empty()) {
                    return "not a whole number in decimal digits: " + text;
                }
                if (!plain.inRange) {
                    return "out of range: " + text;
                }
                text = std::move(plain.text);
                return "";
            },
            ""));
    }
    for (CLI::App* command : app.get_subcommands({})) {
        ReadWholeNumbersInDecimal(*command);
    }
}

CLI::Validator RealArgument(std::string_view what, RealBounds bounds, std::string description) {
    std::string kind = bounds.infinity ? "a number" : "a finite number";
    kind += bounds.zero ? " of at least 0" : " above 0";
    return CLI::Validator(
        [message = std::string(what) + " is " + kind + ", not ", bounds](std::string& text) -> std::string {
            double value = 0.0;
            if (std::string refusal = ReadReal(text, value); !refusal.empty()) {
                return refusal;
            }
            if (value < 0.0 || (value == 0.0 && !bounds.zero) || (std::isinf(value) && !bounds.infinity)) {
                return message + text;
            }
            return "";
        },
        std::move(description));
}

std::optional<float> TimeOf(const std::string& text) {
    float time = 0.0f;
    return ReadReal(text, time).empty() ? std::optional<float>(time) : std::nullopt;
}

CLI::Validator TimeArgument() {
    return CLI::Validator(
        [](const std::string& text) {
            float time = 0.0f;
            return ReadReal(text, time);
        },
        "T");
}

}  // namespace kvdtool
