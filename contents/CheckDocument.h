// kvd check's document as one call sequence of the output layer (contents/Printer.h): a file's findings
// (contents/FileCheck.h), each with its byte offset, the summary and the verdict. kvd writes it as text or
// JSON; the Python module's check() builds its mapping from the same calls.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "contents/Fault.h"
#include "contents/FileCheck.h"
#include "contents/Printer.h"
#include "contents/ReportCommon.h"
#include "contents/StepName.h"
#include "file/KvdFile.h"

namespace kvdtool {

// The statuses a check answers, kvd check's exit statuses: clean, defects found, not readable.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckFindings = 1;
inline constexpr int kCheckUnreadable = 3;

// What the check of a file comes to: whether it was read through, the line the text writes before the
// summary, and the status.
struct CheckVerdict {
    bool readable = false;
    std::string note;
    int status = kCheckClean;
};

CheckVerdict VerdictOf(const FileCheck& check, const kvd::KvdFile& file);

// "summary: N findings (CODE n, ...)", and how many were not listed.
std::string CheckSummaryText(const Findings& findings, std::size_t listed);

// The report, a finding at a time.
template <typename P>
void WriteCheck(P& p, std::string_view path, const Findings& findings, const CheckVerdict& verdict) {
    const std::vector<Fault> listed = findings.Listed();
    ObjectScope<P> document(p);
    p.Name(Member("file", "kvd check "), path);
    p.Text("\n");
    p.Bool(JsonOnly("readable"), verdict.readable);
    {
        ListScope<P> faults(p, "findings");
        for (const Fault& fault : listed) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%08llx", static_cast<unsigned long long>(fault.offset));
            ObjectScope<P> scope(p);
            p.Word(Member("code"), fault.code);
            p.Unsigned(JsonOnly("offset"), fault.offset);
            p.Word(JsonOnly("offsetHex"), hex);
            p.Text(" at " + OffsetText(fault.offset));
            // These may quote names, which the text form shows escaped.
            p.Name(Member("expected", ": expected "), fault.expected);
            p.Name(Member("found", ", found "), fault.found);
            p.Name(Member("message", "\n    "), fault.message);
            if (fault.step) {
                p.Unsigned(JsonOnly("step"), *fault.step);
                if (*fault.step == 0) {
                    p.Null(JsonOnly("simulation"));
                } else {
                    p.Unsigned(JsonOnly("simulation"), SimulationOfStep(*fault.step));
                }
                p.Float(JsonOnly("time"), fault.time);
            }
            p.Text("\n");
            p.Spill();
        }
    }
    if (!verdict.note.empty()) {
        p.Text(verdict.note + "\n");
    }
    p.Text(CheckSummaryText(findings, listed.size()));
    if constexpr (P::kJson) {
        ObjectScope<P> summary(p, "summary");
        p.Unsigned(JsonOnly("findings"), findings.Total());
        p.Unsigned(JsonOnly("listed"), listed.size());
        ObjectScope<P> byCode(p, "byCode");
        for (const auto& [code, count] : findings.Counts()) {
            p.Unsigned(JsonOnly(code), count);
        }
    }
    p.Integer(JsonOnly("exitStatus"), verdict.status);
}

}  // namespace kvdtool
