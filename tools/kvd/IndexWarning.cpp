// The one-line warning of a short time-step index, from the reader's report of where it stopped.
#include "tools/kvd/IndexWarning.h"

#include "tools/kvd/Errors.h"
#include "tools/kvd/ReportCommon.h"

namespace kvdtool {

// Turns the reason the indexing of time steps stopped into one warning line. IndexShortText words
// the three stops that cut an index short and returns an empty text for any other code, which
// WarnIfIndexShort takes as nothing to report. The count of indexed steps doubles as the
// zero-based number of the record that failed: after 10 good steps, 0 to 9, the trouble is at
// record 10.
std::string IndexShortText(const kvd::OpenReport& report, std::size_t indexed) {
    const kvd::StopReason& stop = report.index;
    const std::string record = "record " + std::to_string(indexed);
    std::string what;
    switch (stop.code) {
        case kvd::StopCode::FileEnds:
            what = "the file ends at " + OffsetText(stop.offset) + ", before " + record;
            break;
        case kvd::StopCode::RecordTruncated:
            // Here found and expected are byte counts: 12 and 96 read as a file ending 12 bytes
            // into a record of 96.
            what = "the file ends " + std::to_string(stop.found) + " bytes into " + record + ", which starts at " +
                   OffsetText(stop.offset) + " and has " + std::to_string(stop.expected) + " bytes";
            break;
        case kvd::StopCode::StepNumberWrong:
            // In this case the same two fields hold step numbers, not sizes.
            what = "the step number of " + record + " at " + OffsetText(stop.offset) + " is " +
                   std::to_string(stop.found) + " instead of " + std::to_string(stop.expected);
            break;
        default:
            return "";
    }
    return "warning: " + what + ": the index stops there, with " + std::to_string(indexed) + " of the " +
           std::to_string(report.header.stepCount) + " steps the header announces; see kvd check";
}

void WarnIfIndexShort(std::string_view command, const kvd::KvdFile& file, const kvd::OpenReport& report) {
    const std::string text = IndexShortText(report, file.timeSteps.size());
    if (!text.empty()) {
        ReportError(command, file.stream.path, text);
    }
}

}  // namespace kvdtool
