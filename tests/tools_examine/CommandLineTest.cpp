// kvd's command line: one reporter for every parse error, help and version, help texts that end with
// the exit statuses, and the man page and bash completion made from the same definitions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kvd/Version.h"
#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/kvd/Command.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

// getline drops each newline and yields no extra entry after a final one, so "a\n\nb\n" becomes
// "a", "", "b" and the last element is the last printed line. Blank lines inside the text are kept
// as empty strings, which Commands() relies on to find the end of its listing. Empty text gives an
// empty vector.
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
    // Rows count only once the "Subcommands:" heading has been seen, so indented rows printed
    // above it are not mistaken for commands.
    std::vector<std::string> commands;
    bool listing = false;
    for (const std::string& line : Lines(RunKvd({"--help"}).out)) {
        if (line == "Subcommands:") {
            listing = true;
        } else if (listing && line.rfind("  ", 0) == 0) {
            // The name runs from column 2 to the next space: in "  info   text" the space is at 6,
            // so substr(2, 4) gives "info". For a row with nothing after the name, find returns
            // npos and substr clips the huge count to the end of the line.
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (listing && line.empty()) {
            // Stopping at the blank line matters because the help ends with exit-status rows that
            // are also indented by two spaces and would be read as commands.
            break;
        }
    }
    // A floor on the count keeps the tests that loop over this list from passing on an empty one
    // if the help's layout changes. It is an EXPECT because ASSERT returns without a value and so
    // compiles only in void functions.
    EXPECT_GE(commands.size(), 9u);
    return commands;
}

// Compares the whole of standard error, so a second line or any extra word fails too. The test
// creates no x.Kvd, a.Kvd or b.Kvd: the expected errors are about the arguments, not about a file
// that can't be opened.
TEST(CommandLine, EveryParseErrorHasOneFormAndStatus2) {
    const struct {
        std::vector<std::string> arguments;
        // The prefix and the help hint name the command once one is recognised, and plain kvd
        // before that. An unknown name after help therefore reads the same as the unknown name
        // alone.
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
        // An empty path would read as no path: standard output, or the default plug-in.
        {{"export", "x.Kvd", "-o", ""}, "kvd export: --out: an empty path names no file; see 'kvd export --help'\n"},
        {{"plot", "x.Kvd", "--body", "1", "--out", ""},
         "kvd plot: --out: an empty path names no file; see 'kvd plot --help'\n"},
        {{"animate", "x.Kvd", "--plugin", ""},
         "kvd animate: --plugin: an empty path names no file; see 'kvd animate --help'\n"},
        {{"sample", ""}, "kvd sample: OUT: an empty path names no file; see 'kvd sample --help'\n"},
        // NaN compares as no number does: as a tolerance it would let everything pass, or fail. It is no decimal
        // number, however it is spelt.
        {{"check", "x.Kvd", "--unit-tolerance", "nan"},
         "kvd check: --unit-tolerance: not a number in decimal digits: nan; see 'kvd check --help'\n"},
        {{"check", "x.Kvd", "--unit-tolerance", "-NaN"},
         "kvd check: --unit-tolerance: not a number in decimal digits: -NaN; see 'kvd check --help'\n"},
        {{"check", "x.Kvd", "--unit-tolerance", "inf"},
         "kvd check: --unit-tolerance: a tolerance is a finite number above 0, not inf; see 'kvd check --help'\n"},
        {{"check", "x.Kvd", "--unit-tolerance", "-1"},
         "kvd check: --unit-tolerance: a tolerance is a finite number above 0, not -1; see 'kvd check --help'\n"},
        {{"diff", "a.Kvd", "b.Kvd", "--tolerance", "nan"},
         "kvd diff: --tolerance: not a number in decimal digits: nan; see 'kvd diff --help'\n"},
        {{"diff", "a.Kvd", "b.Kvd", "--angle-tolerance", "NAN"},
         "kvd diff: --angle-tolerance: not a number in decimal digits: NAN; see 'kvd diff --help'\n"},
        {{"diff", "a.Kvd", "b.Kvd", "--modal-tolerance", "nan(1)"},
         "kvd diff: --modal-tolerance: not a number in decimal digits: nan(1); see 'kvd diff --help'\n"},
        {{"diff", "a.Kvd", "b.Kvd", "--time-tolerance", "nan"},
         "kvd diff: --time-tolerance: not a number in decimal digits: nan; see 'kvd diff --help'\n"},
        {{"diff", "a.Kvd", "b.Kvd", "--time-tolerance", "inf"},
         "kvd diff: --time-tolerance: a time tolerance is a finite number of at least 0, not inf; see 'kvd diff "
         "--help'\n"},
        {{"plot", "x.Kvd", "--body", "1", "--length-scale", "nan"},
         "kvd plot: --length-scale: not a number in decimal digits: nan; see 'kvd plot --help'\n"},
    };
    for (const auto& [arguments, error] : cases) {
        const KvdRun run = RunKvd(arguments);
        // EXPECT lets the remaining cases run after a failure; the printed arguments tell which
        // case it was.
        EXPECT_EQ(run.status, kvdtool::kExitUsage) << testing::PrintToString(arguments);
        EXPECT_EQ(run.err, error);
        EXPECT_EQ(run.out, "");
    }
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
    // Built from the header's constant, so a new version number needs no change here.
    const std::string version = std::string("kvd ") + kvd::kVersion + "\n";
    // The --help output is the reference for the help command, so the two spellings are held equal
    // to each other without copying the text into the test.
    const std::string help = RunKvd({"--help"}).out;
    const std::string infoHelp = RunKvd({"info", "--help"}).out;
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"-V"}, version},
        {{"--version"}, version},
        {{"help"}, help},
        {{"help", "info"}, infoHelp},
    };
    // Without this check, "info --help" and "help info" could both print nothing, or the same
    // wrong page, and still compare equal below.
    EXPECT_NE(infoHelp.find("Usage: kvd info "), std::string::npos) << infoHelp;
    for (const auto& [arguments, out] : cases) {
        const KvdRun run = RunKvd(arguments);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(arguments);
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, "");
    }
}

// Every whole number kvd takes is an optional sign and decimal digits: no base prefix (CLI11 would read
// 014 as octal 12 and 0x0c as 12), no leading space, nothing beyond 64 bits.
TEST(CommandLine, WholeNumbersAreDecimalDigitsOnly) {
    // The expectations below depend on this file's content: 12 index entries, 0 to 11, where step
    // 1 has time 0.125 and step 10 has time 1.25, and the stored step number is one more than the
    // index.
    const kvdwriter::TempFile file(MixedFile(kvdwriter::Endian::Little, 12));
    const std::string path = file.Path();
    // Builds the complete parse error. The text is quoted exactly as typed, so the argument " 12"
    // appears after the colon with its own leading space.
    const auto notDecimal = [](const std::string& command, const std::string& option, const std::string& text) {
        return "kvd " + command + ": " + option + ": not a whole number in decimal digits: " + text + "; see 'kvd " +
               command + " --help'\n";
    };
    // This error is about the file's content, so it names the path and has no help hint, though
    // the status is 2 as well. It shows the number as parsed, not as typed: 014 is reported as 14
    // and -0 as 0. Read as octal, 014 would be 12, a body that exists, and the export would
    // succeed.
    const std::string noBody = "kvd export: " + path + ": has no rigid part or flexible body ";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
        std::string line;  // how a line of standard output begins; none is written when empty
    } cases[] = {
        // Bodies 7 and 8 are rigid parts, 12 a flexible body; there is no 14 and no 0.
        {{"export", path, "--body", "014"}, 2, noBody + "14\n", ""},
        {{"export", path, "--body", "08"}, 0, "", "0,1,0.125,rigid,8,"},
        {{"export", path, "--body", "0x0c"}, 2, notDecimal("export", "--body", "0x0c"), ""},
        {{"export", path, "--body", "+12"}, 0, "", "0,1,0.125,flexible,12,"},
        {{"export", path, "--body", "-0"}, 2, noBody + "0\n", ""},
        {{"export", path, "--body", " 12"}, 2, notDecimal("export", "--body", " 12"), ""},
        {{"export", path, "--body", "12 "}, 2, notDecimal("export", "--body", "12 "), ""},
        {{"export", path, "--body", "1e1"}, 2, notDecimal("export", "--body", "1e1"), ""},
        {{"export", path, "--body", "0b1000"}, 2, notDecimal("export", "--body", "0b1000"), ""},
        {{"export", path, "--body", "99999999999999999999"},
         2,
         "kvd export: --body: out of range: 99999999999999999999; see 'kvd export --help'\n",
         ""},
        {{"plot", path, "--body", "014"}, 2, "kvd plot: " + path + ": has no rigid part or flexible body 14\n", ""},
        {{"frame", path, "--step", "010"}, 0, "", "step 10, simulation 9: time 1.25, stored step number 11"},
        {{"frame", path, "--step", "0x0a"}, 2, notDecimal("frame", "--step", "0x0a"), ""},
        {{"frame", path, "--step", "+10"}, 0, "", "step 10, simulation 9: time 1.25, stored step number 11"},
        {{"frame", path, "--step", "-0"}, 0, "", "step 0, the reference step: time 0, stored step number 1"},
        {{"frame", path, "--step", " 10"}, 2, notDecimal("frame", "--step", " 10"), ""},
        {{"frame", path, "--step", "-1"},
         2,
         "kvd frame: " + path + ": has no index entry -1; its index has 12 entries\n",
         ""},
        {{"frame", path, "--body", "012", "--step", "1"},
         0,
         "",
         "step 1, simulation 0: time 0.125, stored step number 2"},
        {{"check", path, "--threads", "0x2"}, 2, notDecimal("check", "--threads", "0x2"), ""},
        {{"check", path, "--max-per-code", "010"}, 0, "", "kvd check " + path},
        {{"sample", path, "--steps", "0x10"}, 2, notDecimal("sample", "--steps", "0x10"), ""},
    };
    for (const auto& [arguments, status, err, line] : cases) {
        const KvdRun run = RunKvd(arguments);
        EXPECT_EQ(run.status, status) << testing::PrintToString(arguments) << "\n" << run.err;
        EXPECT_EQ(run.err, err) << testing::PrintToString(arguments);
        // A case without an expected line is one that fails, and a failing run must leave standard
        // output empty.
        if (line.empty()) {
            EXPECT_EQ(run.out, "") << testing::PrintToString(arguments);
        } else {
            // The text must stand at the very start of the output or right after a newline; found
            // in the middle of a line it doesn't count. Lines before the wanted one are allowed.
            EXPECT_TRUE(run.out.rfind(line, 0) == 0 || run.out.find("\n" + line) != std::string::npos)
                << testing::PrintToString(arguments) << "\n"
                << run.out.substr(0, 300);
        }
    }
    // Leading zeros are decimal ones: 010 steps are 10.
    const kvdwriter::TempFile ten(std::vector<unsigned char>{}, ".Kvd");
    // An ASSERT, since the next line reads the file this run writes.
    ASSERT_EQ(RunKvd({"sample", ten.Path(), "--steps", "010"}).status, 0);
    // Octal 010 would be 8, so a count of 10 shows the digits were read as decimal.
    EXPECT_EQ(Json(RunKvd({"info", ten.Path(), "--json"}))["header"]["stepCount"], 10);
}

// Every real number kvd takes (a tolerance, a scale, a time) is decimal too: an optional sign, digits with an
// optional fraction and exponent, or inf; never the hexadecimal, spaced or spelt-out forms strtod reads.
TEST(CommandLine, RealNumbersAreDecimalDigitsOnly) {
    const kvdwriter::TempFile file(MixedFile(kvdwriter::Endian::Little, 12));
    const std::string path = file.Path();
    // Each option with arguments that make kvd succeed around it; the file's step 1 has time 0.125.
    const struct {
        // The first element must be the command's name, since the expected error is built from it.
        // The option and its value are appended after the rest. The diff rows compare the file
        // with itself, so even a tolerance of 0 finds no difference.
        std::vector<std::string> arguments;
        std::string option;
        // For --time, 0.1250000001 is only 1e-10 above the time of step 1. Floats near 0.125 are
        // about 1.5e-8 apart, so as a float it is exactly 0.125.
        std::vector<std::string> accepted;
    } options[] = {
        {{"check", path}, "--unit-tolerance", {"0.001", ".001", "1e-3", "+1E-3", "1.", "001.5e+0"}},
        {{"diff", path, path}, "--tolerance", {"0", "-0", "0.5", ".5e1", "inf", "+inf"}},
        {{"diff", path, path}, "--time-tolerance", {"0", "0.25", "25e-2"}},
        {{"plot", path, "--body", "7"}, "--length-scale", {"1000", "1e3", "+1000.0", "0.5"}},
        {{"frame", path}, "--time", {"0.125", ".125", "+0.125", "125e-3", "1.25E-1", "0.1250000001"}},
    };
    // 0x1p-3 is hexadecimal for 0.125, the time of step 1, so a parser that took it would make the
    // --time case succeed. Only the lower-case "inf" is a number: "INF" and "infinity" are
    // refused. The last entry is a digit one from outside ASCII.
    const std::string notDecimal[] = {"0x1p-3", "0x10", " 2",       "2 ",  "1e",  "e3",  ".",   "+", "-",
                                      "1.2.3",  "1e+",  "infinity", "INF", "nan", "1,5", "+-1", "١"};
    for (const auto& [arguments, option, accepted] : options) {
        const std::string command = arguments[0];
        for (const std::string& text : accepted) {
            // A fresh copy for each value, so that options don't pile up from one call to the
            // next.
            std::vector<std::string> call = arguments;
            call.insert(call.end(), {option, text});
            // The second run happens only when the check fails, because the streamed message isn't
            // evaluated otherwise.
            EXPECT_EQ(RunKvd(call).status, 0) << testing::PrintToString(call) << "\n" << RunKvd(call).err;
        }
        std::vector<std::pair<std::string, std::string>> refused;
        for (const std::string& text : notDecimal) {
            refused.emplace_back(text, "not a number in decimal digits: " + text);
        }
        // Too large or too small for a double, or a float for a time, which holds the file's times.
        for (const char* text : {"1e400", "-1e400", "1e-400"}) {
            // The largest double is about 1.8e308. 1e-400 lies below the smallest one and must be
            // refused rather than rounded to 0, which --tolerance and --time-tolerance accept.
            refused.emplace_back(text, std::string("out of range: ") + text);
        }
        // 1e39 fits a double but exceeds the largest float, about 3.4e38, so it is out of range
        // for a time alone.
        if (option == "--time") {
            refused.emplace_back("1e39", "out of range: 1e39");
        }
        for (const auto& [text, message] : refused) {
            std::vector<std::string> call = arguments;
            call.insert(call.end(), {option, text});
            const KvdRun run = RunKvd(call);
            EXPECT_EQ(run.status, 2) << testing::PrintToString(call);
            EXPECT_EQ(run.err,
                      "kvd " + command + ": " + option + ": " + message + "; see 'kvd " + command + " --help'\n");
            EXPECT_EQ(run.out, "");
        }
    }
}

// No parser type labels, and the last lines are the command's rows of the one exit-status table.
TEST(CommandLine, EveryHelpEndsWithItsExitStatusesAndShowsNoTypeLabels) {
    std::vector<std::string> commands = Commands();
    commands.push_back("");  // kvd's own help
    for (const std::string& command : commands) {
        // kvd's own help needs a call with --help alone; passing the empty name would add an empty
        // argument.
        const KvdRun run =
            RunKvd(command.empty() ? std::vector<std::string>{"--help"} : std::vector<std::string>{command, "--help"});
        // The search is case-sensitive and covers the whole help, descriptions included. A
        // capitalised word such as PRINT in a description would fail it, because it contains INT.
        for (const char* label : {"TEXT", "INT", "FLOAT", "REQUIRED", ":{", ">=0"}) {
            EXPECT_EQ(run.out.find(label), std::string::npos) << command << ": " << label << "\n" << run.out;
        }
        const std::vector<std::string> lines = Lines(run.out);
        // Walks back from the end over the indented rows and leaves last at the first of them.
        // With 20 lines and the heading at index 16, last stops at 17 and the rows are 17 to 19. A
        // blank line after the rows stops the walk at once, and the heading check fails.
        std::size_t last = lines.size();
        while (last > 0 && lines[last - 1].rfind("  ", 0) == 0) {
            --last;
        }
        // Must be an ASSERT: with last at 0, last - 1 would wrap round and index far outside the
        // vector.
        ASSERT_GT(last, 0u) << command;
        EXPECT_EQ(lines[last - 1], "Exit status:") << command << "\n" << run.out;
        // The heading alone isn't enough; at least one status row has to follow it.
        EXPECT_LT(last, lines.size()) << command;
        for (std::size_t i = last; i < lines.size(); ++i) {
            bool known = false;
            for (const kvdtool::ExitStatus& row : kvdtool::kExitStatuses) {
                // Only the beginning of the row is compared, so a command may add its own words
                // after the table's outcome, but the number, spacing and outcome must match.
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
        // The space after the name keeps a command from matching the section of another whose name
        // merely starts the same way.
        const std::size_t section = text.find(".SS \"kvd " + command + " ");
        // An ASSERT, because substr throws when it is given npos as its start.
        ASSERT_NE(section, std::string::npos) << command;
        // The section ends where the next .SS begins; searching from section + 1 avoids finding
        // this heading again. The last command has no next one, so the count is huge and substr
        // clips it to the end of the page.
        const std::string body = text.substr(section, text.find(".SS", section + 1) - section);
        EXPECT_NE(body.find("Exit status:"), std::string::npos) << command;
        // Every long option of the command's help, as roff writes it.
        for (const std::string& line : Lines(RunKvd({command, "--help"}).out)) {
            const std::size_t dashes = line.find("--");
            // Keeps only rows that define a long option. In "  -o, --out" the dashes are at column
            // 6, the furthest allowed; dashes further right belong to a description that mentions
            // an option. Lines that mention --help are left out.
            if (line.rfind("  ", 0) != 0 || dashes == std::string::npos || dashes > 6 ||
                line.find("--help") != std::string::npos) {
                continue;
            }
            std::string roff;
            for (const char c : line.substr(dashes, line.find(' ', dashes) - dashes)) {
                // In roff a bare "-" is a hyphen and "\-" a minus sign, so --max-per-code is
                // looked up as \-\-max\-per\-code.
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            }
            EXPECT_NE(body.find(roff), std::string::npos) << command << " " << line;
        }
    }
}

// What bash offers after the words typed so far, through the script kvd writes.
std::string Completions(const std::string& script, const std::string& typed) {
    // Does by hand what bash does on Tab: it fills COMP_WORDS, points COMP_CWORD at the last word,
    // calls _kvd and prints COMPREPLY joined by spaces. For "kvd help pl" there are three words
    // and COMP_CWORD is 2.
    const kvdwriter::TempFile out(std::vector<unsigned char>{}, ".txt");
    // The single quotes keep the shell started by system() from expanding the variables before the
    // inner bash sees them, so neither script nor typed may contain a single quote. typed is
    // pasted in as bash source: spaces separate words and "" is an empty word.
    const std::string command = "bash -c 'source " + script + "; COMP_WORDS=(" + typed +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kvd; echo \"${COMPREPLY[*]}\"' > " +
                                out.Path();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string text = ReadFileText(out.Path());
    // Drops the newline echo adds. When nothing is offered, echo prints just that newline and the
    // result is an empty string.
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

TEST(CommandLine, BashCompletionOffersCommandsOptionsAndTheirWords) {
    const kvdwriter::TempFile script(std::vector<unsigned char>{}, ".bash");
    ASSERT_EQ(RunKvd({"--bash-completion", script.Path()}).status, 0);
    const struct {
        // A final "" stands for a cursor after a space, with no letter of the next word typed yet,
        // so every value of the option is expected.
        std::string typed;
        // The offers are compared as one string, so their order counts as well as their content.
        std::string offered;
    } cases[] = {
        {"kvd ex", "export"},
        {"kvd help pl", "plot"},
        {"kvd export f.Kvd --form", "--format"},
        {"kvd export f.Kvd --format \"\"", "csv json netcdf"},
        {"kvd plot f.Kvd --kind f", "flexible"},
        {"kvd diff a.Kvd b.Kvd --angle", "--angle-tolerance"},
    };
    for (const auto& [typed, offered] : cases) {
        EXPECT_EQ(Completions(script.Path(), typed), offered) << typed;
    }
}

}  // namespace
}  // namespace examinetest
