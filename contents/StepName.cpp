// How kvd names an index entry.
#include "contents/StepName.h"

#include "contents/NumberFormat.h"

namespace kvdtool {

std::string StepName(const kvd::KvdFile& file, std::size_t entry) {
    std::string name = "step " + std::to_string(entry);
    // Returning here keeps the time lookup below within the index.
    if (entry >= file.timeSteps.size()) {
        return name;
    }
    // Entry 0 has no simulation: SimulationOfStep would wrap around to the largest std::size_t.
    name += entry == 0 ? " (the reference step" : " (simulation " + std::to_string(SimulationOfStep(entry));
    return name + ", time " + FloatText(file.timeSteps[entry].time) + ")";
}

}  // namespace kvdtool
