// The one-line warning of a short time-step index, from the finding kvd check reports for it.
#include "contents/IndexWarning.h"

#include "contents/Errors.h"
#include "contents/Fault.h"
#include "contents/ReportCommon.h"

namespace kvdtool {

std::string IndexShortText(const kvd::KvdFile& file, const kvd::OpenReport& report) {
    const std::optional<Fault> fault = IndexEndFault(file, report);
    // Bytes after the last announced step leave the index whole.
    if (!fault || fault->code == "TRAILING_BYTES") {
        return "";
    }
    return "warning: " + fault->message + " (" + fault->code + " at " + OffsetText(fault->offset) +
           "); see kvd check";
}

void WarnIfIndexShort(std::string_view command, const kvd::KvdFile& file, const kvd::OpenReport& report) {
    const std::string text = IndexShortText(file, report);
    if (!text.empty()) {
        ReportError(command, file.stream.path, text);
    }
}

}  // namespace kvdtool
