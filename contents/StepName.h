// How kvd names an index entry wherever it shows one: its step number (the index entry, as kvd info lists
// it), the host's simulation number and its time, the three side by side.
#pragma once

#include <cstddef>
#include <string>

#include "file/KvdFile.h"

namespace kvdtool {

// The host's simulation of an entry after the reference step: entry k is simulation k - 1.
inline std::size_t SimulationOfStep(std::size_t entry) { return entry - 1; }

// "step 3 (simulation 2, time 0.075)", or for entry 0 "step 0 (the reference step, time 0)"; an entry the
// index does not hold is "step N" alone.
std::string StepName(const kvd::KvdFile& file, std::size_t entry);

}  // namespace kvdtool
