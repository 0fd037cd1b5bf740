/*
 * Turns the outcome of a check into the closing words and the status of its report. How far the
 * check reached decides first: a file that was not read through gets a fixed note and the
 * unreadable status, whatever was found. For a whole one the number of findings chooses between
 * the clean and the findings status, and the summary text counts those findings by code.
 */
#include "contents/CheckDocument.h"

namespace kvdtool {

CheckVerdict VerdictOf(const FileCheck& check, const kvd::KvdFile& file) {
    switch (check.reach) {
        case CheckReach::Unopened:
            return {false, "not readable: the file cannot be opened", kCheckUnreadable};
        case CheckReach::NotKvd:
            return {false, "not readable as a Kvd file", kCheckUnreadable};
        case CheckReach::Refused:
            return {false, "not readable: the plug-in refuses to open the file, and the host shows no time step",
                    kCheckUnreadable};
        case CheckReach::Whole:
            break;
    }
    // The first time step is the reference and no simulation; the empty test keeps the unsigned
    // subtraction from wrapping.
    const std::size_t simulations = file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1;
    return {true,
            "the host is offered " + std::to_string(simulations) + " simulations of " +
                std::to_string(file.entities.size()) + " blocks",
            check.findings.Total() == 0 ? kCheckClean : kCheckFindings};
}

std::string CheckSummaryText(const Findings& findings, std::size_t listed) {
    if (findings.Total() == 0) {
        return "summary: no findings\n";
    }
    std::string text =
        "summary: " + std::to_string(findings.Total()) + (findings.Total() == 1 ? " finding" : " findings");
    std::string codes;
    for (const auto& [code, count] : findings.Counts()) {
        codes += (codes.empty() ? "" : ", ") + code + " " + std::to_string(count);
    }
    text += " (" + codes + ")";
    if (listed < findings.Total()) {
        text += "; " + std::to_string(findings.Total() - listed) + " not listed (--max-per-code 0 lists all)";
    }
    return text + "\n";
}

}  // namespace kvdtool
