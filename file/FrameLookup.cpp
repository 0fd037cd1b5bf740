// Finding a time step's frame by its exact time or by its place in the index.
#include "file/KvdFile.h"

namespace kvd {

std::size_t KvdFile::EntryAtTime(float time) const {
    // Entry 0 is the reference step and never a candidate.
    const std::size_t count = timeSteps.size();
    if (count < 2) {
        return count;
    }
    std::size_t found = 1;
    // A NaN time keeps the index ascending by its ordered comparisons, yet the entries around it
    // need not be sorted, so such an index is scanned: a binary search could miss real entries.
    if (timesSorted) {
        // Lower bound: the first candidate whose time is not less than the one asked for.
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
    } else {
        while (found < count && !(timeSteps[found].time == time)) {
            ++found;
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
