// Opening a result file: byte order, header checks, catalogue and time-step index.
#include "file/KvdFile.h"

#include <algorithm>
#include <optional>

#include "file/ByteWindow.h"
#include "file/Catalogue.h"
#include "file/ReadAhead.h"
#include "file/TimeStepIndex.h"

namespace kvd {
namespace {

constexpr std::size_t kCatalogueReadAhead = 256 * 1024;
// Records at least this long are walked with one small read each instead of a read-ahead window,
// which would fetch data blocks only to pass over them.
constexpr std::uint64_t kWindowedRecordLimit = 16 * 1024;

// Reads of the walk over records of 16 KiB and more, 8 bytes each, told to the system at a time. A
// disk serves this many at once about as fast as any more, which would only cost time to queue.
constexpr std::uint64_t kRecordsAhead = 64;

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
    StopReason* why = report != nullptr ? &report->catalogue.stop : nullptr;
    if (probeOnly) {
        unsigned char bytes[kHeaderBytes];
        const std::size_t got = stream.ReadAt(0, bytes, sizeof bytes);
        const bool headerRead = ReadHeader(bytes, got, header, why);
        stream.swapBytes = header.swapBytes;
        return headerRead && ProbeAccepts(header.headerReal1, header.headerReal2, header.stepCount, header.blockCount);
    }
    // The header comes with the catalogue's first window, so a small file is read with one call.
    const std::uint64_t fileSize = stream.Size();
    ByteWindow catalogue(stream, readBuffer, 0, fileSize, kCatalogueReadAhead);
    const unsigned char* bytes = nullptr;
    const std::size_t got = catalogue.Peek(kHeaderBytes, bytes);
    catalogue.Skip(kHeaderBytes);
    const bool headerRead = ReadHeader(bytes, got, header, why);
    stream.swapBytes = header.swapBytes;
    if (report != nullptr) {
        header.fileSize = fileSize;
        report->header = header;
    }
    const bool read =
        headerRead && ParseCatalogueAndIndex(catalogue, fileSize, header.stepCount, header.blockCount, report);
    // The frame reader sizes its own buffer to a frame; what the catalogue needed is given back.
    std::vector<unsigned char>().swap(readBuffer);
    return read;
}

bool KvdFile::ParseCatalogueAndIndex(ByteWindow& catalogue, std::uint64_t fileSize, std::int32_t stepCount,
                                     std::int32_t blockCount, OpenReport* report) {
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
        // The records go on from the catalogue's window, so what it holds after the catalogue is not
        // read again. Windows follow one another, which the system's read-ahead serves; the small
        // reads of long records leap, so they are announced ahead, within the same end.
        std::optional<ReadAhead> ahead;
        ByteWindow records(catalogue, recordsEnd, smallRecords ? kCatalogueReadAhead : kRecordFramingBytes);
        if (!smallRecords) {
            records.AnnounceTo(
                ahead.emplace(stream, RecordBytes(frameBytes), kRecordFramingBytes, recordsEnd, kRecordsAhead));
        }
        BuildTimeStepIndex(records, frameBytes, stepCount, fileSize, timeSteps,
                           report != nullptr ? &report->index : nullptr);
        timesAscending = TimesAscending(timeSteps);
        times = TimeOrder(timeSteps);
        plan = MakeFramePlan(entities);
    }
    return read;
}

}  // namespace kvd
