// How kvd's help names an option's value: a placeholder or the accepted words, never the parser's type
// labels; shared by the help text, the man page and the shell completion.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace kvdtool {

// The words an option accepts when it names them ({"csv", "json"}); empty otherwise.
std::vector<std::string> OptionChoices(const CLI::Option& option);

// What stands for the option's value in help: its own text when it has one, the choices as "csv|json",
// N for a whole number, X for another number, VALUE otherwise; empty for a flag or a positional.
std::string ValuePlaceholder(const CLI::Option& option);

// The description, with the default value when the option has one.
std::string OptionDescription(const CLI::Option& option);

// The options a command's help lists (hidden ones left out), positionals included, in definition order.
std::vector<const CLI::Option*> ShownOptions(const CLI::App& command);

// "kvd info [OPTIONS] FILE": the command's synopsis, with optional positionals in brackets.
std::string Synopsis(const CLI::App& command);

// CLI11's layout without type labels, REQUIRED marks or "=default" after the names.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
};

}  // namespace kvdtool
