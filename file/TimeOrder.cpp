// The order of the index by time, made once, and the lookup by halves over it.
#include "file/TimeOrder.h"

#include <algorithm>
#include <cmath>

#include "file/TimeStepIndex.h"

namespace kvd {

TimeOrder::TimeOrder(const std::vector<TimeStepEntry>& timeSteps)
    : steps(&timeSteps),
      sorted(TimesAscending(timeSteps) &&
             std::none_of(timeSteps.begin(), timeSteps.end(),
                          [](const TimeStepEntry& entry) { return std::isnan(entry.time); })) {
    if (sorted || timeSteps.size() < 2) {
        return;
    }
    // A NaN time equals nothing, so it is never an answer and stays out of the order.
    order.reserve(timeSteps.size() - 1);
    for (std::size_t k = 1; k < timeSteps.size(); ++k) {
        if (!std::isnan(timeSteps[k].time)) {
            order.push_back(static_cast<std::uint32_t>(k));
        }
    }
    // Stable: of entries with equal times (-0.0 equals 0.0) the lowest comes first, as a scan finds it.
    std::stable_sort(order.begin(), order.end(),
                     [&timeSteps](std::uint32_t a, std::uint32_t b) { return timeSteps[a].time < timeSteps[b].time; });
}

std::size_t TimeOrder::Size() const {
    if (!sorted) {
        return order.size();
    }
    return steps->empty() ? 0 : steps->size() - 1;
}

std::size_t TimeOrder::LowerBound(float time) const {
    std::size_t found = 0;
    std::size_t length = Size();
    while (length > 0) {
        const std::size_t half = length / 2;
        if (Time(found + half) < time) {
            found += half + 1;
            length -= half + 1;
        } else {
            length = half;
        }
    }
    return found;
}

std::size_t TimeOrder::EntryAtTime(float time) const {
    const std::size_t found = LowerBound(time);
    return found < Size() && Time(found) == time ? Entry(found) : steps->size();
}

}  // namespace kvd
