// The time-step index: time, data position and step number of every record, no values.
#include "file/TimeStepIndex.h"

#include <algorithm>

namespace kvd {

void BuildTimeStepIndex(ByteWindow& in, std::uint64_t frameBytes, std::int32_t stepCount, std::uint64_t fileSize,
                        std::vector<TimeStepEntry>& timeSteps) {
    if (stepCount <= 0) {
        return;
    }
    const std::uint64_t left = fileSize > in.Position() ? fileSize - in.Position() : 0;
    const std::uint64_t recordBytes = frameBytes > left ? left + 1 : frameBytes + 8;
    timeSteps.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(stepCount),
                                                                       left / recordBytes)));
    for (std::int64_t k = 0; k < stepCount; ++k) {
        TimeStepEntry entry;
        std::int32_t stepNumber = 0;
        if (!in.ReadFloat(entry.time)) {
            break;
        }
        entry.position = in.Position();
        in.Skip(frameBytes);
        if (!in.ReadInt32(stepNumber) || stepNumber != k + 1) {
            break;
        }
        entry.stepNumber = stepNumber;
        timeSteps.push_back(entry);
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
