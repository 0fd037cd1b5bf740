// The walk over the simulations' steps for their marker forces.
#include "contents/MarkerForces.h"

#include <algorithm>

#include "contents/ReadFailure.h"
#include "file/FormatFacts.h"
#include "records/SimulationEntry.h"

namespace kvdtool {
namespace {

// Bytes the walk reads a call.
constexpr std::size_t kReadPiece = 1024 * 1024;

}  // namespace

MarkerForces::MarkerForces(kvd::KvdFile& kvdFile) : file(kvdFile) {}

void MarkerForces::Walk(std::size_t first, std::size_t count,
                        const std::function<void(std::size_t, float, const kvd::FrameRecord*)>& visit) {
    // The nested read needs a single record, so its piece is capped at that record's size.
    const auto oneStep =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, kvd::RecordBytes(file.FrameBytes())));
    // Simulation s is index entry s + 1: first 4 and count 3 read entries 5 to 7.
    file.ReadFrames(first + 1, first + count + 1, kReadPiece, walked,
                    [&](std::size_t entry, const kvd::FrameRecord& frame) {
                        const std::size_t simulation = entry - 1;
                        const std::size_t shown = kvd::SimulationEntry(file, simulation);
                        const kvd::FrameRecord* values = &frame;
                        if (shown >= file.timeSteps.size()) {
                            values = nullptr;
                        } else if (shown != entry) {
                            // A separate record takes this read, because the outer read's frame is
                            // still in use. The next such read overwrites it, so visit must not
                            // keep the pointer.
                            file.ReadFrames(shown, shown + 1, oneStep, earlier,
                                            [](std::size_t, const kvd::FrameRecord&) {});
                            values = &earlier;
                        }
                        // The time is the walked entry's own, even when the values come from
                        // another entry.
                        visit(simulation, file.timeSteps[entry].time, values);
                    });
    // Runs after the last visit, so a caller must discard what it gathered if this throws.
    ThrowIfChanged(file, {first + 1, first + count + 1});
}

}  // namespace kvdtool
