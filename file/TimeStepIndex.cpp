// The time-step index: time, data position and step number of every record, no values.
#include "file/TimeStepIndex.h"

#include <algorithm>

#include "file/ByteOrder.h"

namespace kvd {

namespace {

// One record through the window's own reads; false where the index ends.
bool ReadRecord(ByteWindow& in, std::uint64_t frameBytes, std::int64_t k, std::vector<TimeStepEntry>& timeSteps) {
    TimeStepEntry entry;
    std::int32_t stepNumber = 0;
    if (!in.ReadFloat(entry.time)) {
        return false;
    }
    entry.position = in.Position();
    in.Skip(frameBytes);
    if (!in.ReadInt32(stepNumber) || stepNumber != k + 1) {
        return false;
    }
    entry.stepNumber = stepNumber;
    timeSteps.push_back(entry);
    return true;
}

// Records that lie whole in the window are taken straight from its buffer; the record that straddles
// its end goes through ReadRecord, whose reads refill the window exactly as a record-by-record walk
// would, so what is read from the file does not change.
template <bool Swap>
void WalkRecords(ByteWindow& in, std::uint64_t frameBytes, std::int32_t stepCount,
                 std::vector<TimeStepEntry>& timeSteps) {
    for (std::int64_t k = 0; k < stepCount;) {
        const unsigned char* bytes = nullptr;
        const std::uint64_t buffered = in.Buffered(bytes);
        const std::uint64_t whole = frameBytes < buffered ? buffered / (frameBytes + 8) : 0;
        const std::uint64_t count = std::min<std::uint64_t>(whole, static_cast<std::uint64_t>(stepCount - k));
        if (count == 0) {
            if (!ReadRecord(in, frameBytes, k, timeSteps)) {
                return;
            }
            ++k;
            continue;
        }
        const std::uint64_t first = in.Position();
        for (std::uint64_t r = 0; r < count; ++r, ++k) {
            const std::uint64_t offset = r * (frameBytes + 8);
            const auto stepNumber = static_cast<std::int32_t>(LoadWord<Swap>(bytes + offset + 4 + frameBytes));
            if (stepNumber != k + 1) {
                return;
            }
            timeSteps.push_back(TimeStepEntry{LoadFloat<Swap>(bytes + offset), stepNumber, first + offset + 4});
        }
        in.Skip(count * (frameBytes + 8));
    }
}

}  // namespace

void BuildTimeStepIndex(ByteWindow& in, std::uint64_t frameBytes, std::int32_t stepCount, std::uint64_t fileSize,
                        std::vector<TimeStepEntry>& timeSteps) {
    if (stepCount <= 0) {
        return;
    }
    const std::uint64_t left = fileSize > in.Position() ? fileSize - in.Position() : 0;
    const std::uint64_t recordBytes = frameBytes > left ? left + 1 : frameBytes + 8;
    timeSteps.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(stepCount), left / recordBytes)));
    if (in.SwapBytes()) {
        WalkRecords<true>(in, frameBytes, stepCount, timeSteps);
    } else {
        WalkRecords<false>(in, frameBytes, stepCount, timeSteps);
    }
}

bool TimesAscending(const std::vector<TimeStepEntry>& timeSteps) {
    for (std::size_t j = 1; j < timeSteps.size(); ++j) {
        if (timeSteps[j - 1].time > timeSteps[j].time) {
            return false;
        }
    }
    return true;
}

}  // namespace kvd
