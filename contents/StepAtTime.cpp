// The step shown for a time asked by a person.
#include "contents/StepAtTime.h"

#include <algorithm>

#include "contents/NumberFormat.h"
#include "contents/StepName.h"

namespace kvdtool {

StepAtTime FindStepAtTime(const kvd::KvdFile& file, float time, bool nearest) {
    StepAtTime found{time, std::nullopt, file.EntriesNearTime(time)};
    const kvd::TimeNeighbours& near = found.near;
    // One past the last entry stands for no neighbour.
    const std::size_t none = file.timeSteps.size();
    if (near.exact != none) {
        found.entry = near.exact;
    } else if (nearest && (near.below != none || near.above != none)) {
        if (near.below == none || near.above == none) {
            // With a neighbour on one side only, the missing one is the entry count, greater than
            // any real index, so the minimum is the one that exists.
            found.entry = std::min(near.below, near.above);
        } else {
            // The floats are widened before subtracting, so rounding in float cannot make unequal
            // distances look equal. Asked for 0.5 between 0.25 and 0.75, both distances are 0.25
            // and the lower entry wins.
            const double below = double{time} - double{file.timeSteps[near.below].time};
            const double above = double{file.timeSteps[near.above].time} - double{time};
            found.entry = below <= above ? near.below : near.above;
        }
    }
    return found;
}

std::string NoStepAtTime(const kvd::KvdFile& file, const std::string& asked, const StepAtTime& found,
                         const std::string& hint) {
    // A missing neighbour holds the entry count, which fails the bound and reads "none".
    const auto entry = [&file](std::size_t k) {
        return k < file.timeSteps.size() ? StepName(file, k) : std::string("none");
    };
    // The float the text rounds to is named where its text is not the one asked.
    const std::string rounded = FloatText(found.time);
    return "has no step at time " + asked + (rounded == asked ? "" : " (" + rounded + " as a float)") +
           "; the nearest below: " + entry(found.near.below) + ", above: " + entry(found.near.above) + " (" + hint +
           ")";
}

}  // namespace kvdtool
