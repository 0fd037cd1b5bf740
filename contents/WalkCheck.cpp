/*
 * Compares what the plug-in hands over with the reader's own earlier open of the same file, and
 * throws at the first difference. The open or its refusal is checked once, then each simulation by
 * its time and by the steps read for it.
 */
#include "contents/WalkCheck.h"

#include <bit>
#include <cstdint>
#include <string>

#include "contents/HostValues.h"
#include "contents/NumberFormat.h"
#include "contents/ReadFailure.h"
#include "file/FormatFacts.h"

namespace kvdtool {

void HostReads::Opened(std::size_t simulations) const {
    if (file.stream.handle == nullptr) {
        return;
    }
    ThrowIfReplaced(file);
    ThrowIfChanged(file);
    if (simulations != SimulationCount(file)) {
        ThrowChanged(file, 0, std::to_string(SimulationCount(file)) + " simulations, as kvd's open found",
                     std::to_string(simulations) + " offered by the plug-in");
    }
}

void HostReads::Refused() const {
    if (file.valid) {
        ThrowIfReplaced(file);
        ThrowIfChanged(file);
    }
}

void HostReads::Read(const SimulationWalk& walk) {
    // Entry 0 is the reference step, so simulation 0 is entry 1.
    const auto step = static_cast<std::size_t>(walk.index) + 1;
    if (!file.valid || step >= file.timeSteps.size()) {
        return;
    }
    const kvd::TimeStepEntry& opened = file.timeSteps[step];
    // Comparing bits lets a NaN time match itself, which == would not.
    if (std::bit_cast<std::uint32_t>(walk.syncValue) != std::bit_cast<std::uint32_t>(opened.time)) {
        ThrowChanged(file, opened.position - kvd::kRecordTimeBytes, "time " + FloatText(opened.time),
                     "time " + FloatText(walk.syncValue) + " of the plug-in's simulation");
    }
    // The data sets find their step by time, so the entry checked is looked up the same way.
    const std::size_t entry = file.EntryAtTime(walk.syncValue);
    ThrowIfChanged(file, {entry, entry + 1, !referenceRead});
    // Set only once the check has passed, as a throw skips it.
    referenceRead = true;
}

}  // namespace kvdtool
