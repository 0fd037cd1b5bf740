// The time-step index: time, data position and step number of every record, no values.
#include "file/TimeStepIndex.h"

#include <algorithm>
#include <limits>

#include "file/ByteOrder.h"
#include "file/FormatFacts.h"

namespace kvd {

namespace {

// Where the walk ended and why, for a caller who asked.
struct Walk {
    StopReason* why;
    std::uint64_t fileSize;

    // Returns false whether or not a reason is wanted, so ReadRecord can store the reason and end
    // the walk in one statement. The size the record should have is capped before the cast, since
    // a huge frameBytes would otherwise come out negative.
    bool Cut(std::uint64_t record, std::uint64_t frameBytes) const {
        if (why != nullptr) {
            // A position at or past the end leaves 0 instead of wrapping round. Nothing left means
            // the file ends between two records; anything else means this record is cut short.
            const std::uint64_t left = fileSize > record ? fileSize - record : 0;
            *why = left == 0 ? StopReason{StopCode::FileEnds, record, "record", 0, 0}
                             : StopReason{StopCode::RecordTruncated, record, "record",
                                          static_cast<std::int64_t>(std::min<std::uint64_t>(
                                              RecordBytes(frameBytes), std::numeric_limits<std::int64_t>::max())),
                                          static_cast<std::int64_t>(left)};
        }
        return false;
    }
    bool Misnumbered(std::uint64_t offset, std::int64_t k, std::int32_t stepNumber) const {
        if (why != nullptr) {
            *why = StopReason{StopCode::StepNumberWrong, offset, "step number", k + 1, stepNumber};
        }
        return false;
    }
};

// One record through the window's own reads; false where the index ends.
bool ReadRecord(ByteWindow& in, std::uint64_t frameBytes, std::int64_t k, std::vector<TimeStepEntry>& timeSteps,
                const Walk& walk) {
    TimeStepEntry entry;
    std::int32_t stepNumber = 0;
    // Kept before the reads move the window, so a cut is reported at the record's start even when
    // only its step number is lacking.
    const std::uint64_t record = in.Position();
    if (!in.ReadFloat(entry.time)) {
        return walk.Cut(record, frameBytes);
    }
    entry.position = in.Position();
    // The skip's outcome is not looked at: a data block cut short shows when the step number after
    // it cannot be read.
    in.Skip(frameBytes);
    const std::uint64_t numberAt = in.Position();
    if (!in.ReadInt32(stepNumber)) {
        return walk.Cut(record, frameBytes);
    }
    if (stepNumber != k + 1) {
        return walk.Misnumbered(numberAt, k, stepNumber);
    }
    entry.stepNumber = stepNumber;
    // Added only once the number has matched, so the index holds whole records alone and entry k
    // always has step number k + 1.
    timeSteps.push_back(entry);
    return true;
}

// Records that lie whole in the window are taken straight from its buffer; the record that straddles
// its end goes through ReadRecord, whose reads refill the window exactly as a record-by-record walk
// would, so what is read from the file does not change.
template <bool Swap>
void WalkRecords(ByteWindow& in, std::uint64_t frameBytes, std::int32_t stepCount,
                 std::vector<TimeStepEntry>& timeSteps, const Walk& walk) {
    // Both paths below advance k themselves. It is 64 bits wide so that k + 1 cannot overflow at
    // the largest stepCount.
    for (std::int64_t k = 0; k < stepCount;) {
        const unsigned char* bytes = nullptr;
        const std::uint64_t buffered = in.Buffered(bytes);
        // The comparison comes first so that a huge frameBytes never enters the sum, which could
        // wrap. With 24 data bytes a record takes 32, so 100 buffered bytes give 3 whole records
        // and leave 4 bytes to ReadRecord.
        const std::uint64_t whole = frameBytes < buffered ? buffered / (frameBytes + kRecordFramingBytes) : 0;
        const std::uint64_t count = std::min<std::uint64_t>(whole, static_cast<std::uint64_t>(stepCount - k));
        if (count == 0) {
            if (!ReadRecord(in, frameBytes, k, timeSteps, walk)) {
                return;
            }
            ++k;
            continue;
        }
        // The file offset of bytes[0]; it holds for the whole batch because the window moves only
        // after the loop.
        const std::uint64_t first = in.Position();
        for (std::uint64_t r = 0; r < count; ++r, ++k) {
            const std::uint64_t offset = r * (frameBytes + kRecordFramingBytes);
            const std::uint64_t numberOffset = offset + kRecordTimeBytes + frameBytes;
            const auto stepNumber = static_cast<std::int32_t>(LoadWord<Swap>(bytes + numberOffset));
            if (stepNumber != k + 1) {
                walk.Misnumbered(first + numberOffset, k, stepNumber);
                return;
            }
            // The same position ReadRecord would store: with first at 1000, 24 data bytes and r =
            // 2, the record starts at 1064 and its data at 1068.
            timeSteps.push_back(
                TimeStepEntry{LoadFloat<Swap>(bytes + offset), stepNumber, first + offset + kRecordTimeBytes});
        }
        in.Skip(count * (frameBytes + kRecordFramingBytes));
    }
    // Reached only when every announced step was taken; the early returns have stored their own
    // reason.
    if (walk.why != nullptr) {
        *walk.why = StopReason{StopCode::None, in.Position(), "record", stepCount, stepCount};
    }
}

}  // namespace

void BuildTimeStepIndex(ByteWindow& in, std::uint64_t frameBytes, std::int32_t stepCount, std::uint64_t fileSize,
                        std::vector<TimeStepEntry>& timeSteps, StopReason* why) {
    if (stepCount <= 0) {
        if (why != nullptr) {
            *why = StopReason{StopCode::None, in.Position(), "record", 0, 0};
        }
        return;
    }
    const Walk walk{why, fileSize};
    const std::uint64_t left = fileSize > in.Position() ? fileSize - in.Position() : 0;
    // A data block larger than the rest of the file makes the divisor left + 1, so the quotient is
    // 0 and no sum can wrap. With 100 bytes left and 24 per block, 100 / 32 reserves 3 entries,
    // whatever count is announced.
    const std::uint64_t recordBytes = frameBytes > left ? left + 1 : frameBytes + kRecordFramingBytes;
    timeSteps.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(stepCount), left / recordBytes)));
    if (in.SwapBytes()) {
        WalkRecords<true>(in, frameBytes, stepCount, timeSteps, walk);
    } else {
        WalkRecords<false>(in, frameBytes, stepCount, timeSteps, walk);
    }
}

bool TimesAscending(const std::vector<TimeStepEntry>& timeSteps) {
    for (std::size_t j = 1; j < timeSteps.size(); ++j) {
        // Equal times pass, and so does a NaN on either side: 1, NaN, 0 counts as ascending.
        // TimeOrder therefore looks for NaN separately.
        if (timeSteps[j - 1].time > timeSteps[j].time) {
            return false;
        }
    }
    return true;
}

}  // namespace kvd
