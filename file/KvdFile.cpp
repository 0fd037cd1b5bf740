// Opening a result file: byte order, header checks, catalogue and time-step index.
#include "file/KvdFile.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "file/ByteOrder.h"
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

bool IsFormatVersion(std::uint32_t word) { return word == 2 || word == 3; }

struct HeaderValues {
    float real1 = 0.0f;
    float real2 = 0.0f;
    std::int32_t stepCount = 0;
    std::int32_t blockCount = 0;
};

// The header from the got bytes at the file's start. The version word is the byte-order mark: 2 or 3
// in the machine's order, or reversed; swapBytes is set for the reversed order.
bool ReadHeader(const unsigned char* header, std::size_t got, bool& swapBytes, HeaderValues& values) {
    if (got < 4) {
        return false;
    }
    const std::uint32_t version = LoadWord<false>(header);
    if (!IsFormatVersion(version)) {
        if (!IsFormatVersion(ReverseBytes(version))) {
            return false;
        }
        swapBytes = true;
    }
    if (got < kHeaderBytes) {
        return false;
    }
    values.real1 = LoadFloat(header + 4, swapBytes);
    values.real2 = LoadFloat(header + 8, swapBytes);
    values.stepCount = LoadInt32(header + 12, swapBytes);
    values.blockCount = LoadInt32(header + 16, swapBytes);
    return true;
}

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
    HeaderValues header;
    if (probeOnly) {
        unsigned char bytes[kHeaderBytes];
        const std::size_t got = stream.ReadAt(0, bytes, sizeof bytes);
        return ReadHeader(bytes, got, stream.swapBytes, header) && header.real1 >= 0.0f && header.real2 >= 0.0f &&
               header.stepCount >= 1 && header.blockCount >= 1;
    }
    // The header comes with the catalogue's first window, so a small file is read with one call.
    const std::uint64_t fileSize = stream.Size();
    ByteWindow catalogue(stream, readBuffer, 0, fileSize, kCatalogueReadAhead);
    const unsigned char* bytes = nullptr;
    const std::size_t got = catalogue.Peek(kHeaderBytes, bytes);
    catalogue.Skip(kHeaderBytes);
    const bool read = ReadHeader(bytes, got, stream.swapBytes, header) &&
                      ParseCatalogueAndIndex(catalogue, fileSize, header.stepCount, header.blockCount);
    // The frame reader sizes its own buffer to a frame; what the catalogue needed is given back.
    std::vector<unsigned char>().swap(readBuffer);
    return read;
}

bool KvdFile::ParseCatalogueAndIndex(ByteWindow& catalogue, std::uint64_t fileSize, std::int32_t stepCount,
                                     std::int32_t blockCount) {
    // A negative step count cannot be a number of records; refusing it keeps the outcome orderly.
    const bool read = stepCount >= 0 && ReadCatalogue(catalogue, blockCount, entities, frameBytes);
    if (read) {
        const bool smallRecords = frameBytes < kWindowedRecordLimit - 8;
        // Read-ahead stops at the file's end as well: a small file never gets a large buffer, and
        // records appended since are still read, only without read-ahead.
        const std::uint64_t recordsEnd =
            std::min(AnnouncedRecordsEnd(catalogue.Position(), frameBytes, stepCount), fileSize);
        // The records go on from the catalogue's window, so what it holds after the catalogue is not
        // read again. Windows follow one another, which the system's read-ahead serves; the small
        // reads of long records leap, so they are announced ahead, within the same end.
        std::optional<ReadAhead> ahead;
        ByteWindow records(catalogue, recordsEnd, smallRecords ? kCatalogueReadAhead : 8);
        if (!smallRecords) {
            records.AnnounceTo(ahead.emplace(stream, frameBytes + 8, 8, recordsEnd, kRecordsAhead));
        }
        BuildTimeStepIndex(records, frameBytes, stepCount, fileSize, timeSteps);
        timesAscending = TimesAscending(timeSteps);
        timesSorted = timesAscending && !AnyTimeIsNaN(timeSteps);
        OrderTimes();
        plan = MakeFramePlan(entities);
    }
    return read;
}

}  // namespace kvd
