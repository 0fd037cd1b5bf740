// Opening a result file: byte order, header checks, catalogue and time-step index.
#include "file/KvdFile.h"

#include <algorithm>
#include <cmath>

#include "file/ByteOrder.h"
#include "file/ByteWindow.h"
#include "file/Catalogue.h"
#include "file/TimeStepIndex.h"

namespace kvd {
namespace {

constexpr std::size_t kCatalogueReadAhead = 256 * 1024;
// Records at least this long are walked with one small read each instead of a read-ahead window,
// which would fetch data blocks only to pass over them.
constexpr std::uint64_t kWindowedRecordLimit = 16 * 1024;

bool IsFormatVersion(std::uint32_t word) { return word == 2 || word == 3; }

bool AnyTimeIsNaN(const std::vector<TimeStepEntry>& timeSteps) {
    return std::any_of(timeSteps.begin(), timeSteps.end(),
                       [](const TimeStepEntry& entry) { return std::isnan(entry.time); });
}

// Where the last announced record ends (the largest offset when that overflows): the index walk reads
// nothing after it, so its read-ahead must not either.
std::uint64_t AnnouncedRecordsEnd(std::uint64_t first, std::uint64_t frameBytes, std::int32_t stepCount) {
    std::uint64_t recordBytes = 0;
    std::uint64_t span = 0;
    std::uint64_t end = 0;
    if (__builtin_add_overflow(frameBytes, 8, &recordBytes) ||
        __builtin_mul_overflow(recordBytes, static_cast<std::uint64_t>(stepCount), &span) ||
        __builtin_add_overflow(first, span, &end)) {
        return UINT64_MAX;
    }
    return end;
}

}  // namespace

KvdFile::KvdFile(const std::string& path, bool probeOnly) : stream(path) {
    if (stream.handle != nullptr) {
        valid = Parse(probeOnly);
    }
}

bool KvdFile::Parse(bool probeOnly) {
    unsigned char header[kHeaderBytes];
    const std::size_t got = stream.ReadAt(0, header, sizeof header);
    if (got < 4) {
        return false;
    }
    // The version word is the byte-order mark: 2 or 3 in the machine's order, or reversed.
    const std::uint32_t version = LoadWord<false>(header);
    if (!IsFormatVersion(version)) {
        if (!IsFormatVersion(ReverseBytes(version))) {
            return false;
        }
        stream.swapBytes = true;
    }
    if (got < kHeaderBytes) {
        return false;
    }
    const float headerReal1 = LoadFloat(header + 4, stream.swapBytes);
    const float headerReal2 = LoadFloat(header + 8, stream.swapBytes);
    const std::int32_t stepCount = LoadInt32(header + 12, stream.swapBytes);
    const std::int32_t blockCount = LoadInt32(header + 16, stream.swapBytes);
    if (probeOnly) {
        return headerReal1 >= 0.0f && headerReal2 >= 0.0f && stepCount >= 1 && blockCount >= 1;
    }
    return ParseCatalogueAndIndex(stepCount, blockCount);
}

bool KvdFile::ParseCatalogueAndIndex(std::int32_t stepCount, std::int32_t blockCount) {
    const std::uint64_t fileSize = stream.Size();
    ByteWindow catalogue(stream, readBuffer, kHeaderBytes, fileSize, kCatalogueReadAhead);
    // A negative step count cannot be a number of records; refusing it keeps the outcome orderly.
    const bool read = stepCount >= 0 && ReadCatalogue(catalogue, blockCount, entities, frameBytes);
    if (read) {
        const bool smallRecords = frameBytes < kWindowedRecordLimit - 8;
        // Read-ahead stops at the file's end as well: a small file never gets a large buffer, and
        // records appended since are still read, only without read-ahead.
        const std::uint64_t recordsEnd =
            std::min(AnnouncedRecordsEnd(catalogue.Position(), frameBytes, stepCount), fileSize);
        ByteWindow records(stream, readBuffer, catalogue.Position(), recordsEnd,
                           smallRecords ? kCatalogueReadAhead : 8);
        BuildTimeStepIndex(records, frameBytes, stepCount, fileSize, timeSteps);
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
