// kvd's man page, written from the parser's definitions of kvd and its subcommands.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace kvdtool {

// The page in roff (man(7)): kvd's synopsis and options, a section per subcommand with its options,
// notes and exit statuses.
std::string ManPage(const CLI::App& app);

}  // namespace kvdtool
