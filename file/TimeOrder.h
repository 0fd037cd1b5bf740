// The entries after the reference step in ascending time, as the lookup by time searches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "file/TimeStepEntry.h"

namespace kvd {

class TimeOrder {
public:
    TimeOrder() = default;
    // Of an index that stays where it is for the order's life. When its times ascend and hold no
    // NaN the index is its own order and nothing is stored; otherwise 4 bytes an entry.
    explicit TimeOrder(const std::vector<TimeStepEntry>& timeSteps);

    // The entries after entry 0 whose time is not NaN: how many, and the k-th in ascending time,
    // equal times (-0.0 equal to 0.0) in index order.
    std::size_t Size() const;
    std::size_t Entry(std::size_t k) const { return sorted ? k + 1 : order[k]; }
    float Time(std::size_t k) const { return (*steps)[Entry(k)].time; }
    // The entries after entry 0 left out for a NaN time.
    std::size_t Untimed() const { return (steps->empty() ? 0 : steps->size() - 1) - Size(); }
    // Whether the times ascend and hold no NaN.
    bool Sorted() const { return sorted; }

    // The first place k whose Time(k) is not less than time, or Size() when there is none; by halves.
    std::size_t LowerBound(float time) const;
    // The lowest entry after entry 0 whose time equals time exactly, or the size of the index.
    std::size_t EntryAtTime(float time) const;

private:
    static inline const std::vector<TimeStepEntry> kNoSteps;
    const std::vector<TimeStepEntry>* steps = &kNoSteps;
    bool sorted = true;
    std::vector<std::uint32_t> order;
};

}  // namespace kvd
