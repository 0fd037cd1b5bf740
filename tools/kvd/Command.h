// The registry of kvd's subcommands: each source file adds one at start-up.
#pragma once

#include <CLI/CLI.hpp>

#include <vector>

namespace kvdtool {

// Exit statuses shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFindings = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreadable = 3;

struct Command {
    int order;  // place in the help listing
    // Adds the subcommand to app; its callback stores the exit status in exitStatus.
    void (*add)(CLI::App& app, int& exitStatus);
};

std::vector<Command>& Commands();

struct RegisterCommand {
    explicit RegisterCommand(Command command) { Commands().push_back(command); }
};

}  // namespace kvdtool
