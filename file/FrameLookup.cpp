// Finding a time step's frame by its exact time or by its place in the index.
#include "file/KvdFile.h"

namespace kvd {

std::size_t KvdFile::EntryAtTime(float time) const { return times.EntryAtTime(time); }

TimeNeighbours KvdFile::EntriesNearTime(float time) const {
    const std::size_t none = timeSteps.size();
    TimeNeighbours near{none, none, none};
    const std::size_t from = times.LowerBound(time);
    std::size_t past = from;
    while (past < times.Size() && times.Time(past) == time) {
        ++past;
    }
    if (from < past) {
        near.exact = times.Entry(from);
    }
    if (past < times.Size()) {
        near.above = times.Entry(past);
    }
    if (from > 0) {
        // Of equal times the lowest entry: the first place of the greatest time below.
        near.below = times.Entry(times.LowerBound(times.Time(from - 1)));
    }
    // The reference step is the lowest entry, so it wins every tie it is part of.
    if (!timeSteps.empty()) {
        const float reference = timeSteps[0].time;
        if (reference == time) {
            near.exact = 0;
        } else if (reference < time && (near.below == none || reference >= timeSteps[near.below].time)) {
            near.below = 0;
        } else if (reference > time && (near.above == none || reference <= timeSteps[near.above].time)) {
            near.above = 0;
        }
    }
    return near;
}

const FrameRecord* KvdFile::FrameAtTime(float time) {
    const std::size_t entry = EntryAtTime(time);
    return entry < timeSteps.size() ? ReadFrame(timeSteps[entry]) : nullptr;
}

const FrameRecord* KvdFile::FrameAtIndex(std::uint64_t index) {
    return index < timeSteps.size() ? ReadFrame(timeSteps[index]) : nullptr;
}

}  // namespace kvd
