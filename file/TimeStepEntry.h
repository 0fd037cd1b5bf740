// One entry of the time-step index.
#pragma once

#include <cstdint>

namespace kvd {

struct TimeStepEntry {
    float time = 0.0f;
    std::int32_t stepNumber = 0;  // the entry's index + 1; the frame cache tells steps apart by it
    std::uint64_t position = 0;   // offset of the first byte of the step's data block
};

}  // namespace kvd
