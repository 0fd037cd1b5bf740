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

std::size_t KvdFile::TimeCandidates() const { return timeSteps.size() < 2 ? 0 : timesSorted ? timeSteps.size() - 1 : timeOrder.size(); }

std::size_t KvdFile::CandidateEntry(std::size_t position) const {
    return timesSorted ? position + 1 : timeOrder[position];
}

std::size_t KvdFile::FirstCandidateFrom(float time) const {
    // Lower bound: the first candidate whose time is not less than the one asked for.
    std::size_t found = 0;
    std::size_t length = TimeCandidates();
    while (length > 0) {
        const std::size_t half = length / 2;
        if (timeSteps[CandidateEntry(found + half)].time < time) {
            found += half + 1;
            length -= half + 1;
        } else {
            length = half;
        }
    }
    return found;
}

std::size_t KvdFile::EntryAtTime(float time) const {
    // Entry 0 is the reference step and never a candidate.
    const std::size_t found = FirstCandidateFrom(time);
    return found < TimeCandidates() && timeSteps[CandidateEntry(found)].time == time ? CandidateEntry(found)
                                                                                      : timeSteps.size();
}

TimeNeighbours KvdFile::EntriesNearTime(float time) const {
    const std::size_t none = timeSteps.size();
    TimeNeighbours near{none, none, none};
    const std::size_t candidates = TimeCandidates();
    const std::size_t from = FirstCandidateFrom(time);
    std::size_t past = from;
    while (past < candidates && timeSteps[CandidateEntry(past)].time == time) {
        ++past;
    }
    if (from < past) {
        near.exact = CandidateEntry(from);
    }
    if (past < candidates) {
        near.above = CandidateEntry(past);
    }
    if (from > 0) {
        // Of equal times the lowest entry: the first candidate of the greatest time below.
        near.below = CandidateEntry(FirstCandidateFrom(timeSteps[CandidateEntry(from - 1)].time));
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
