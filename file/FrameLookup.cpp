// Finding a time step's frame by its exact time or by its place in the index.
#include <algorithm>
#include <cmath>

#include "file/KvdFile.h"

namespace kvd {

void KvdFile::OrderTimes() {
    timeOrder.clear();
    if (timesSorted || timeSteps.size() < 2) {
        return;
    }
    // A NaN time equals nothing, so it is never an answer and stays out of the order.
    timeOrder.reserve(timeSteps.size() - 1);
    for (std::size_t k = 1; k < timeSteps.size(); ++k) {
        if (!std::isnan(timeSteps[k].time)) {
            timeOrder.push_back(static_cast<std::uint32_t>(k));
        }
    }
    // Stable: of entries with equal times (-0.0 equals 0.0) the lowest comes first, as a scan finds it.
    std::stable_sort(timeOrder.begin(), timeOrder.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return timeSteps[a].time < timeSteps[b].time; });
}

std::size_t KvdFile::EntryAtTime(float time) const {
    // Entry 0 is the reference step and never a candidate.
    const std::size_t count = timeSteps.size();
    if (count < 2) {
        return count;
    }
    if (!timesSorted) {
        const auto found = std::lower_bound(timeOrder.begin(), timeOrder.end(), time,
                                            [this](std::uint32_t k, float t) { return timeSteps[k].time < t; });
        return found != timeOrder.end() && timeSteps[*found].time == time ? *found : count;
    }
    // Lower bound: the first candidate whose time is not less than the one asked for.
    std::size_t found = 1;
    std::size_t length = count - 1;
    while (length > 0) {
        const std::size_t half = length / 2;
        if (timeSteps[found + half].time < time) {
            found += half + 1;
            length -= half + 1;
        } else {
            length = half;
        }
    }
    return found < count && timeSteps[found].time == time ? found : count;
}

const FrameRecord* KvdFile::FrameAtTime(float time) {
    const std::size_t entry = EntryAtTime(time);
    return entry < timeSteps.size() ? ReadFrame(timeSteps[entry]) : nullptr;
}

const FrameRecord* KvdFile::FrameAtIndex(std::uint64_t index) {
    return index < timeSteps.size() ? ReadFrame(timeSteps[index]) : nullptr;
}

}  // namespace kvd
