// The exit-status lines of the help texts, from the one table of statuses, and the check of a path option.
#include "tools/kvd/Command.h"

namespace kvdtool {

// Joins the statuses a command names, in the order given, with the shared table's wording; a
// status missing from the table adds no line. SetFooter puts this text after the notes.
std::string ExitStatusText(std::initializer_list<ExitUse> uses) {
    std::string text = "Exit status:";
    for (const ExitUse& use : uses) {
        for (const ExitStatus& row : kExitStatuses) {
            if (row.status != use.status) {
                continue;
            }
            const std::string_view meaning = use.meaning.empty() ? std::string_view(row.meaning) : use.meaning;
            // With {kExitOk} both meanings are empty, so the line ends at the outcome: "  0
            // done".
            text += "\n  " + std::to_string(row.status) + "  " + row.outcome;
            if (!meaning.empty()) {
                text += ": ";
                text += meaning;
            }
        }
    }
    return text;
}

CLI::Validator PathArgument() {
    return CLI::Validator(
        [](const std::string& path) { return path.empty() ? std::string("an empty path names no file") : std::string(); },
        "");
}

void SetFooter(CLI::App& command, std::string_view notes, std::initializer_list<ExitUse> uses) {
    std::string footer(notes);
    if (!footer.empty()) {
        footer += "\n\n";
    }
    command.footer(footer + ExitStatusText(uses));
}

}  // namespace kvdtool
