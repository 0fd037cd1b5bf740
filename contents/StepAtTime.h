// The step shown for a time asked by a person (kvd frame --time, the Python module's frame(time=)): the
// lowest index entry whose time equals the time exactly, the reference step included, or the closest one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "file/KvdFile.h"

namespace kvdtool {

struct StepAtTime {
    float time = 0.0f;  // the time asked for, as a float
    // The entry shown; nothing when no entry has the time and, with nearest, no entry has a time at all.
    std::optional<std::size_t> entry;
    kvd::TimeNeighbours near;
};

// The entry whose time equals time; with nearest, when there is none, the closest (of two equally close,
// the lower time). NaN times are never chosen.
StepAtTime FindStepAtTime(const kvd::KvdFile& file, float time, bool nearest);

// Why no entry was found: "has no step at time 0.2 (0.200000003 as a float); the nearest below: step 1
// (…), above: step 2 (…)", asked being the time as the person gave it, then hint in parentheses.
std::string NoStepAtTime(const kvd::KvdFile& file, const std::string& asked, const StepAtTime& found,
                         const std::string& hint);

}  // namespace kvdtool
