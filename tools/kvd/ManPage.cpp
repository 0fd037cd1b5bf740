// The man page of kvd in roff, a section per subcommand, from the same definitions as --help.
#include "tools/kvd/ManPage.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "kvd/Version.h"
#include "tools/kvd/HelpFormat.h"

namespace kvdtool {
namespace {

// Text safe in roff: backslashes escaped, hyphens as minus signs (so option names copy as typed), and
// no line that starts with a control character.
std::string Roff(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

// The positionals, then the options; a subcommand's help option is left out (kvd's own says it).
void WriteOptions(std::ostringstream& page, const CLI::App& command) {
    std::vector<const CLI::Option*> options = ShownOptions(command);
    std::stable_partition(options.begin(), options.end(),
                          [](const CLI::Option* option) { return option->get_positional(); });
    for (const CLI::Option* option : options) {
        if (command.get_parent() != nullptr && option == command.get_help_ptr()) {
            continue;
        }
        const std::string placeholder = ValuePlaceholder(*option);
        const std::string name = option->get_positional() ? option->get_name(true) : option->get_name(false, true);
        page << ".TP\n";
        if (placeholder.empty()) {
            page << ".B " << Roff(name) << "\n";
        } else {
            page << ".BI \"" << Roff(name) << " \" \"" << Roff(placeholder) << "\"\n";
        }
        page << Roff(OptionDescription(*option)) << "\n";
    }
}

// The footer: paragraphs of notes, then "Exit status:" with one indented line per status.
void WriteFooter(std::ostringstream& page, const std::string& footer) {
    std::istringstream lines(footer);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        if (line.rfind("  ", 0) == 0) {
            const std::size_t text = line.find_first_not_of(' ', line.find(' ', 2));
            page << ".TP\n.B " << Roff(line.substr(2, line.find(' ', 2) - 2)) << "\n"
                 << Roff(text == std::string::npos ? "" : line.substr(text)) << "\n";
        } else {
            page << ".PP\n" << Roff(line) << "\n";
        }
    }
}

}  // namespace

std::string ManPage(const CLI::App& app) {
    std::ostringstream page;
    page << ".TH KVD 1 \"\" \"kvd " << kvd::kVersion << "\" \"User Commands\"\n";
    page << ".SH NAME\n" << Roff("kvd - " + app.get_description().substr(app.get_description().find(' ') + 1)) << "\n";
    page << ".SH SYNOPSIS\n";
    for (const CLI::App* command : app.get_subcommands({})) {
        page << ".B " << Roff(Synopsis(*command)) << "\n.br\n";
    }
    page << ".B kvd \\-\\-version\n";
    page << ".SH DESCRIPTION\n"
         << Roff("Each command reads the files it is given through the reader plug-in's own code; data goes to "
                 "standard output, diagnostics to standard error. kvd help COMMAND, or kvd COMMAND --help, "
                 "shows a command's options.")
         << "\n";
    page << ".SH OPTIONS\n";
    WriteOptions(page, app);
    page << ".SH COMMANDS\n";
    for (const CLI::App* command : app.get_subcommands({})) {
        page << ".SS \"" << Roff(Synopsis(*command)) << "\"\n" << Roff(command->get_description()) << "\n";
        WriteOptions(page, *command);
        WriteFooter(page, command->get_footer());
    }
    page << ".SH EXIT STATUS\n";
    WriteFooter(page, app.get_footer());
    return page.str();
}

}  // namespace kvdtool
