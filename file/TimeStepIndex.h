// Building the time-step index by walking the records that follow the catalogue.
#pragma once

#include <cstdint>
#include <vector>

#include "file/ByteWindow.h"
#include "file/ReadReport.h"
#include "file/TimeStepEntry.h"

namespace kvd {

// Walks at most stepCount records of frameBytes data each, from the window's position, and keeps
// those whose step number is their index + 1; stops quietly at the first record that is
// incomplete or numbered otherwise. Reads 8 bytes per record and passes over every data block.
// fileSize bounds the reservation, so an announced count the file cannot hold costs nothing. why, when
// given, receives where and why the walk stopped (None, at the end of the last record, when it
// took every announced step); what is read does not depend on it.
void BuildTimeStepIndex(ByteWindow& in, std::uint64_t frameBytes, std::int32_t stepCount, std::uint64_t fileSize,
                        std::vector<TimeStepEntry>& timeSteps, StopReason* why = nullptr);

// True unless some entry's time is greater than the next one's; a NaN is never greater.
bool TimesAscending(const std::vector<TimeStepEntry>& timeSteps);

}  // namespace kvd
