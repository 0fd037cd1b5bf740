// kvd's subcommands: each source file defines the function that adds its subcommand; Main.cpp lists
// them in help order.
#pragma once

#include <CLI/CLI.hpp>

namespace kvdtool {

// One exit status per outcome, the same for every subcommand.
inline constexpr int kExitOk = 0;          // done
inline constexpr int kExitFindings = 1;    // kvd check found defects
inline constexpr int kExitUsage = 2;       // usage: a bad argument, no such step or body, an output not writable
inline constexpr int kExitUnreadable = 3;  // the file (or the plug-in) cannot be read

// Adds the subcommand to app; its callback stores the exit status in exitStatus.
using AddCommand = void (*)(CLI::App& app, int& exitStatus);

void AddAnimate(CLI::App& app, int& exitStatus);
void AddSample(CLI::App& app, int& exitStatus);
void AddInfo(CLI::App& app, int& exitStatus);
void AddFrame(CLI::App& app, int& exitStatus);
void AddCheck(CLI::App& app, int& exitStatus);
void AddExport(CLI::App& app, int& exitStatus);
void AddDiff(CLI::App& app, int& exitStatus);
void AddPlot(CLI::App& app, int& exitStatus);

}  // namespace kvdtool
