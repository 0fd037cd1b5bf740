// kvd's command line: one reporter for every parse error, help and version, help texts that end with
// the exit statuses, and the man page and bash completion made from the same definitions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kvd/Version.h"
#include "tests/kvdrun/KvdRun.h"
#include "tools/kvd/Command.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

// Runs kvd as a user would and compares what it prints and the status it exits with. The
// expectations come partly from fixed texts and partly from kvd's own output: the commands listed
// by its help drive the checks of each command's help and man page section, so these must agree
// with one another. The man page and the completion script are first written to temporary files,
// and the script is then sourced in a real bash to see which words it offers.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The commands kvd --help lists, read from its help so a new command is covered without a test change.
std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    bool listing = false;
    for (const std::string& line : Lines(RunKvd({"--help"}).out)) {
        if (line == "Subcommands:") {
            listing = true;
        } else if (listing && line.rfind("  ", 0) == 0) {
            // The name runs from column 2 to the next space: in "  export  ..." that space is at
            // 8, so 6 characters are taken. A line without a further space gives a huge count,
            // which substr cuts at the line's end.
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (listing && line.empty()) {
            break;
        }
    }
    // The callers loop over this list, so an empty one, say after a changed heading, would let
    // their checks pass without testing anything.
    EXPECT_GE(commands.size(), 9u);
    return commands;
}

TEST(CommandLine, EveryParseErrorHasOneFormAndStatus2) {
    // Once a command is recognised, its name appears both in the prefix and in the help hint;
    // before that, both name plain kvd. This holds for "help infoo" too, which must read exactly
    // like "infoo" alone.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"infoo"}, "kvd: 'infoo' is not a command; see 'kvd --help'\n"},
        {{"help", "infoo"}, "kvd: 'infoo' is not a command; see 'kvd --help'\n"},
        {{}, "kvd: a command is required; see 'kvd --help'\n"},
        {{"--bogus"}, "kvd: the following argument was not expected: --bogus; see 'kvd --help'\n"},
        {{"frame", "x.Kvd"}, "kvd frame: --step or --time is required; see 'kvd frame --help'\n"},
        {{"export", "x.Kvd", "--bogus"},
         "kvd export: the following argument was not expected: --bogus; see 'kvd export --help'\n"},
        {{"check", "x.Kvd", "--threads", "0"},
         "kvd check: --threads: Value 0 not in range 1 to 1024; see 'kvd check --help'\n"},
    };
    for (const auto& [arguments, error] : cases) {
        const KvdRun run = RunKvd(arguments);
        EXPECT_EQ(run.status, kvdtool::kExitUsage) << testing::PrintToString(arguments);
        EXPECT_EQ(run.err, error);
        EXPECT_EQ(run.out, "");
    }
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
    const std::string version = std::string("kvd ") + kvd::kVersion + "\n";
    const std::string help = RunKvd({"--help"}).out;
    const std::string infoHelp = RunKvd({"info", "--help"}).out;
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"-V"}, version}, {{"--version"}, version}, {{"help"}, help}, {{"help", "info"}, infoHelp},
    };
    // The cases below only compare one output with another, so two equally empty or wrong help
    // texts would match; this ties the expected text to the info command.
    EXPECT_NE(infoHelp.find("Usage: kvd info "), std::string::npos) << infoHelp;
    for (const auto& [arguments, out] : cases) {
        const KvdRun run = RunKvd(arguments);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(arguments);
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, "");
    }
}

// No parser type labels, and the last lines are the command's rows of the one exit-status table.
TEST(CommandLine, EveryHelpEndsWithItsExitStatusesAndShowsNoTypeLabels) {
    std::vector<std::string> commands = Commands();
    commands.push_back("");  // kvd's own help
    for (const std::string& command : commands) {
        const KvdRun run = RunKvd(command.empty() ? std::vector<std::string>{"--help"} : std::vector<std::string>{command, "--help"});
        // The search is case-sensitive and covers the whole help text, so a description containing
        // a word such as POINT would fail on INT as well.
        for (const char* label : {"TEXT", "INT", "FLOAT", "REQUIRED", ":{", ">=0"}) {
            EXPECT_EQ(run.out.find(label), std::string::npos) << command << ": " << label << "\n" << run.out;
        }
        const std::vector<std::string> lines = Lines(run.out);
        // Walks back over the indented lines at the end. With 10 lines and the heading at index 7,
        // last goes from 10 to 8: the first status row, with the heading just before it.
        std::size_t last = lines.size();
        while (last > 0 && lines[last - 1].rfind("  ", 0) == 0) {
            --last;
        }
        // Stops the test here if every line is indented or there is no output, since last - 1
        // would wrap around below.
        ASSERT_GT(last, 0u) << command;
        EXPECT_EQ(lines[last - 1], "Exit status:") << command << "\n" << run.out;
        EXPECT_LT(last, lines.size()) << command;
        for (std::size_t i = last; i < lines.size(); ++i) {
            bool known = false;
            for (const kvdtool::ExitStatus& row : kvdtool::kExitStatuses) {
                // Only the start of the line has to match, so text may follow the outcome.
                known = known || lines[i].rfind("  " + std::to_string(row.status) + "  " + row.outcome, 0) == 0;
            }
            EXPECT_TRUE(known) << command << ": " << lines[i];
        }
    }
}

TEST(CommandLine, ManPageHasASectionPerCommandWithItsOptions) {
    const kvdwriter::TempFile page(std::vector<unsigned char>{}, ".1");
    ASSERT_EQ(RunKvd({"--man-page", page.Path()}).status, 0);
    const std::string text = ReadFileText(page.Path());
    EXPECT_EQ(text.rfind(".TH KVD 1 ", 0), 0u);
    EXPECT_NE(text.find(".SH EXIT STATUS"), std::string::npos);
    for (const std::string& command : Commands()) {
        // The space after the name keeps a command from matching the section of a longer one that
        // begins with the same letters.
        const std::size_t section = text.find(".SS \"kvd " + command + " ");
        ASSERT_NE(section, std::string::npos) << command;
        // The search starts one character on, to pass this section's own heading. For the last
        // section find returns npos, and substr then takes everything to the end of the page.
        const std::string body = text.substr(section, text.find(".SS", section + 1) - section);
        EXPECT_NE(body.find("Exit status:"), std::string::npos) << command;
        // Every long option of the command's help, as roff writes it.
        for (const std::string& line : Lines(RunKvd({command, "--help"}).out)) {
            const std::size_t dashes = line.find("--");
            // An option's dashes start at column 2, or at 5 or 6 after a short form such as "-o,"
            // with or without a space. Dashes further right belong to a description that mentions
            // an option.
            if (line.rfind("  ", 0) != 0 || dashes == std::string::npos || dashes > 6 || line.find("--help") != std::string::npos) {
                continue;
            }
            std::string roff;
            for (const char c : line.substr(dashes, line.find(' ', dashes) - dashes)) {
                // A hyphen inside the name is escaped too: --angle-tolerance is looked for as
                // \-\-angle\-tolerance.
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            }
            EXPECT_NE(body.find(roff), std::string::npos) << command << " " << line;
        }
    }
}

// What bash offers after the words typed so far, through the script kvd writes.
std::string Completions(const std::string& script, const std::string& typed) {
    const kvdwriter::TempFile out(std::vector<unsigned char>{}, ".txt");
    // The single quotes keep the shell started by std::system from expanding the $ parts, which
    // need bash arrays, so typed must not contain a single quote itself. COMP_CWORD is the index
    // of the last word: "kvd help pl" makes three words and gives 2.
    const std::string command = "bash -c 'source " + script + "; COMP_WORDS=(" + typed +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kvd; echo \"${COMPREPLY[*]}\"' > " +
                                out.Path();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string text = ReadFileText(out.Path());
    // Drops the newline echo adds, so a reply with no words comes back as an empty string.
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

TEST(CommandLine, BashCompletionOffersCommandsOptionsAndTheirWords) {
    const kvdwriter::TempFile script(std::vector<unsigned char>{}, ".bash");
    ASSERT_EQ(RunKvd({"--bash-completion", script.Path()}).status, 0);
    // Each offered text is the whole reply joined by spaces, so an extra word or another order
    // fails. The quoted empty word stands for a cursor after a space, where every value of
    // --format is offered.
    const struct {
        std::string typed;
        std::string offered;
    } cases[] = {
        {"kvd ex", "export"},
        {"kvd help pl", "plot"},
        {"kvd export f.Kvd --form", "--format"},
        {"kvd export f.Kvd --format \"\"", "csv json"},
        {"kvd plot f.Kvd --kind f", "flexible"},
        {"kvd diff a.Kvd b.Kvd --angle", "--angle-tolerance"},
    };
    for (const auto& [typed, offered] : cases) {
        EXPECT_EQ(Completions(script.Path(), typed), offered) << typed;
    }
}

}  // namespace
}  // namespace examinetest
