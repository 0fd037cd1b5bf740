// kvd's subcommands: each source file defines the function that adds its subcommand; Main.cpp lists
// them in help order. Also the one table of exit statuses that every help text ends with.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace kvdtool {

// One exit status per outcome, the same for every subcommand.
inline constexpr int kExitOk = 0;          // done
inline constexpr int kExitFindings = 1;    // kvd check found defects, kvd diff found differences
inline constexpr int kExitUsage = 2;       // usage: a bad argument, no such step or body, an output not writable
inline constexpr int kExitUnreadable = 3;  // the file (or the plug-in) cannot be read

struct ExitStatus {
    int status;
    const char* outcome;
    const char* meaning;  // what the outcome is, unless a command says more precisely
};

inline constexpr ExitStatus kExitStatuses[] = {
    {kExitOk, "done", ""},
    {kExitFindings, "findings", "kvd check found defects, kvd diff found differences"},
    {kExitUsage, "usage", "a bad or out-of-range argument, no such step or body, an output that cannot be written"},
    {kExitUnreadable, "not readable",
     "the file cannot be opened, is no regular file, is no Kvd file, is refused by the plug-in or changed while it "
     "was read"},
};

// A status a command can end with, and what it means there (empty: the table's meaning).
struct ExitUse {
    int status;
    std::string_view meaning = {};
};

// "Exit status:" and a line per status the command uses, taken from kExitStatuses; the last part of
// the command's help.
std::string ExitStatusText(std::initializer_list<ExitUse> uses);

// Sets the command's footer: the notes (when any), then its exit statuses.
void SetFooter(CLI::App& command, std::string_view notes, std::initializer_list<ExitUse> uses);

// The check of an option that names a file to write or load: an empty path names none, and taken as the
// option's absence it would write to standard output or load the default instead.
CLI::Validator PathArgument();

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
