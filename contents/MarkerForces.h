// The marker forces and moments of a run of simulations: the triplets the frame reader decodes for the step
// each simulation shows (records/SimulationEntry.h). The host's force and moment data sets only tell whether
// that step has marker forces; the values are the frame's.
#pragma once

#include <cstddef>
#include <functional>

#include "file/FrameRecord.h"
#include "file/KvdFile.h"

namespace kvdtool {

class MarkerForces {
public:
    // Walks the file with frames of its own, so walkers on several threads may share one file.
    explicit MarkerForces(kvd::KvdFile& file);

    // visit(simulation, time, frame) for simulations [first, first + count) in order: frame is the step the
    // simulation shows, or null when no step has its time. The steps are read front to back in large
    // pieces; a simulation whose time an earlier step has reads that step once more. Throws ReadFailure
    // (contents/ReadFailure.h) after the walk when the file changed while it was read.
    void Walk(std::size_t first, std::size_t count,
              const std::function<void(std::size_t, float, const kvd::FrameRecord*)>& visit);

private:
    kvd::KvdFile& file;
    kvd::FrameRecord walked;
    kvd::FrameRecord earlier;  // the step shown where an earlier one has the simulation's time
};

}  // namespace kvdtool
