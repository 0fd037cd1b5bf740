// Option values in kvd's help, man page and completion, derived from the parser's definitions.
#include "tools/kvd/HelpFormat.h"

namespace kvdtool {
namespace {

// The parts of CLI11's type name: the value's type, then one part per validator ("INT:INT in [1 - 9]").
std::vector<std::string> TypeParts(const CLI::Option& option) {
    // At least one part comes back: an empty type name gives a single empty part, so a caller may
    // take front() unchecked.
    std::vector<std::string> parts;
    const std::string name = option.get_type_name();
    std::size_t start = 0;
    // The test is <= so that a name ending in a colon still yields its empty last part; substr
    // accepts a start equal to the size.
    while (start <= name.size()) {
        const std::size_t colon = name.find(':', start);
        parts.push_back(name.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return parts;
}

}  // namespace

// Looks at every part, because the set stands in a validator's part after the type:
// "TEXT:{csv,json}" gives csv and json.
std::vector<std::string> OptionChoices(const CLI::Option& option) {
    std::vector<std::string> choices;
    for (const std::string& part : TypeParts(option)) {
        // A set of accepted words is described as {a,b}.
        if (part.size() < 2 || part.front() != '{' || part.back() != '}') {
            continue;
        }
        std::size_t start = 1;
        while (start < part.size()) {
            const std::size_t comma = part.find(',', start);
            // The last word ends at the closing brace. In "{csv,json}" the first comma is at 4,
            // giving csv; the next search finds none, so end is 9 and json is taken. Then start is
            // 10, the part's size, and the loop stops.
            const std::size_t end = comma == std::string::npos ? part.size() - 1 : comma;
            choices.push_back(part.substr(start, end - start));
            start = end + 1;
        }
    }
    return choices;
}

// The order of the tests is the precedence: an option's own text wins over its choices, and
// choices win over the numeric letters.
std::string ValuePlaceholder(const CLI::Option& option) {
    if (option.get_positional() || option.get_type_size() == 0 || option.get_type_name().empty()) {
        return "";
    }
    if (!option.get_option_text().empty()) {
        return option.get_option_text();
    }
    const std::vector<std::string> choices = OptionChoices(option);
    if (!choices.empty()) {
        std::string text;
        for (const std::string& choice : choices) {
            text += (text.empty() ? "" : "|") + choice;
        }
        return text;
    }
    // The match is on a whole part, so "INT in [1 - 9]" does not count, but the plain "INT" before
    // it does.
    for (const std::string& part : TypeParts(option)) {
        if (part == "INT" || part == "UINT") {
            return "N";
        }
    }
    return TypeParts(option).front() == "FLOAT" ? "X" : "VALUE";
}

std::string OptionDescription(const CLI::Option& option) {
    std::string text = option.get_description();
    if (!option.get_default_str().empty()) {
        text += " (default " + option.get_default_str() + ")";
    }
    return text;
}

std::vector<const CLI::Option*> ShownOptions(const CLI::App& command) {
    // CLI11 hides an option by giving it an empty group name.
    return command.get_options([](const CLI::Option* option) { return !option->get_group().empty(); });
}

std::string Synopsis(const CLI::App& command) {
    std::string text = command.get_parent() == nullptr ? command.get_name() : "kvd " + command.get_name();
    // Positionals are gathered apart so that they follow [OPTIONS] wherever they were defined
    // among the options.
    std::string positionals;
    bool options = false;
    for (const CLI::Option* option : ShownOptions(command)) {
        if (!option->get_positional()) {
            options = true;
            continue;
        }
        const std::string name = option->get_name(true);
        positionals += option->get_required() ? " " + name : " [" + name + "]";
        // CLI11 uses this maximum for an option without an upper count, such as one bound to a
        // vector; a required FILE then reads " FILE...".
        if (option->get_expected_max() == CLI::detail::expected_max_vector_size) {
            positionals += "...";
        }
    }
    return text + (options ? " [OPTIONS]" : "") + positionals;
}

// The leading space parts the placeholder from the option's names, so a flag must return an empty
// string and not a lone space.
std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    const std::string placeholder = ValuePlaceholder(*option);
    if (placeholder.empty()) {
        return "";
    }
    const bool repeatable = option->get_expected_max() == CLI::detail::expected_max_vector_size;
    return " " + placeholder + (repeatable ? " ..." : "");
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const { return OptionDescription(*option); }

}  // namespace kvdtool
