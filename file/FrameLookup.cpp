// Finding a time step's frame by its exact time or by its place in the index.
#include "file/KvdFile.h"

namespace kvd {

const FrameRecord* KvdFile::FrameAtTime(float time) {
    // Entry 0 is the reference step and never a candidate.
    const std::size_t count = timeSteps.size();
    if (count < 2) {
        return nullptr;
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
    if (found < count && timeSteps[found].time == time) {
        return ReadFrame(timeSteps[found]);
    }
    return nullptr;
}

const FrameRecord* KvdFile::FrameAtIndex(std::uint64_t index) {
    return index < timeSteps.size() ? ReadFrame(timeSteps[index]) : nullptr;
}

}  // namespace kvd
