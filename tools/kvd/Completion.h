// kvd's bash completion, written from the parser's definitions of kvd and its subcommands.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace kvdtool {

// A bash script defining the completion of kvd: subcommands, each one's options, the words an
// option accepts, and file names elsewhere.
std::string BashCompletion(const CLI::App& app);

}  // namespace kvdtool
