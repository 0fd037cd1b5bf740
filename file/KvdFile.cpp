// Opening a result file: byte order, header checks, catalogue and time-step index.
#include "file/KvdFile.h"

#include <algorithm>
#include <cmath>

#include "file/ByteWindow.h"
#include "file/Catalogue.h"
#include "file/TimeStepIndex.h"

namespace kvd {
namespace {

constexpr std::size_t kCatalogueReadAhead = 256 * 1024;
// Records at least this long are walked with one small read each instead of a read-ahead window,
// which would fetch data blocks only to pass over them.
constexpr std::uint64_t kWindowedRecordLimit = 16 * 1024;

bool AnyTimeIsNaN(const std::vector<TimeStepEntry>& timeSteps) {
    return std::any_of(timeSteps.begin(), timeSteps.end(),
                       [](const TimeStepEntry& entry) { return std::isnan(entry.time); });
}

}  // namespace

KvdFile::KvdFile(const std::string& path, bool probeOnly, OpenReport* report) : stream(path) {
    if (stream.handle != nullptr) {
        valid = Parse(probeOnly, report);
    } else if (report != nullptr) {
        report->catalogue.stop = StopReason{StopCode::FileUnopened, 0, "file", 0, 0};
    }
}

bool KvdFile::Parse(bool probeOnly, OpenReport* report) {
    HeaderReport header;
    if (report != nullptr) {
        header.fileSize = stream.Size();
    }
    const bool read = ReadHeader(stream, header, report != nullptr ? &report->catalogue.stop : nullptr);
    if (report != nullptr) {
        report->header = header;
    }
    if (!read) {
        return false;
    }
    if (probeOnly) {
        return ProbeAccepts(header.headerReal1, header.headerReal2, header.stepCount, header.blockCount);
    }
    return ParseCatalogueAndIndex(header.stepCount, header.blockCount, report);
}

bool KvdFile::ParseCatalogueAndIndex(std::int32_t stepCount, std::int32_t blockCount, OpenReport* report) {
    const std::uint64_t fileSize = stream.Size();
    ByteWindow catalogue(stream, readBuffer, kHeaderBytes, fileSize, kCatalogueReadAhead);
    // A negative step count cannot be a number of records; refusing it keeps the outcome orderly.
    if (stepCount < 0 && report != nullptr) {
        report->catalogue.stop = StopReason{StopCode::StepCountNegative, kStepCountOffset, "step count", 0, stepCount};
    }
    const bool read = stepCount >= 0 && ReadCatalogue(catalogue, blockCount, entities, frameBytes,
                                                      report != nullptr ? &report->catalogue : nullptr);
    if (read) {
        const bool smallRecords = frameBytes < kWindowedRecordLimit - kRecordFramingBytes;
        // Read-ahead stops at the file's end as well: a small file never gets a large buffer, and
        // records appended since are still read, only without read-ahead. The index walk reads
        // nothing after the last announced record, so its read-ahead does not either.
        const std::uint64_t recordsEnd =
            std::min(RecordsEnd(catalogue.Position(), frameBytes, static_cast<std::uint64_t>(stepCount)), fileSize);
        ByteWindow records(stream, readBuffer, catalogue.Position(), recordsEnd,
                           smallRecords ? kCatalogueReadAhead : 8);
        BuildTimeStepIndex(records, frameBytes, stepCount, fileSize, timeSteps,
                           report != nullptr ? &report->index : nullptr);
        timesAscending = TimesAscending(timeSteps);
        timesSorted = timesAscending && !AnyTimeIsNaN(timeSteps);
        OrderTimes();
        plan = MakeFramePlan(entities);
    }
    // The frame reader sizes its own buffer to a frame; what the catalogue needed is given back.
    std::vector<unsigned char>().swap(readBuffer);
    return read;
}

}  // namespace kvd
