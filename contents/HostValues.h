// The displacements and modal coordinates the host receives for one simulation, from the reader's own
// computation of host records (records/HostRecords.h), made in the order the data sets make it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "file/KvdFile.h"
#include "records/HostBodies.h"
#include "records/HostHistory.h"

namespace kvdtool {

struct BodyValues {
    bool flexible = false;
    std::int32_t id = 0;
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};  // z-x-z, radians
    // Flexible bodies: what the modal queries answer for the body's id.
    bool modalFound = false;
    std::vector<float> modalValues;
    std::vector<std::int64_t> modalIndices;
};

struct SimulationValues {
    std::size_t index = 0;  // simulation index; it shows index entry index + 1
    float time = 0.0f;      // the simulation's sync value
    bool rigidRead = false;
    bool flexibleRead = false;
    std::vector<BodyValues> bodies;  // the rigid parts' records first, then the flexible bodies'
};

// The number of simulations the host is offered: every index entry after the reference step.
inline std::size_t SimulationCount(const kvd::KvdFile& file) {
    return file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1;
}

// Fills out for simulation index; its body list keeps its capacity from one call to the next. Throws
// ReadFailure (contents/ReadFailure.h) when the file changed while it was read.
void ReadSimulation(kvd::KvdFile& file, std::size_t index, SimulationValues& out);

// The same values from a simulation that the records layer read for bodies (records/HostHistory.h).
void ValuesOf(const kvd::SimulationRecords& simulation, std::span<const kvd::HostBody> bodies, SimulationValues& out);

// The ids the host can receive records for, rigid parts first, in catalogue order.
struct BodyId {
    bool flexible = false;
    std::int32_t id = 0;
};
std::vector<BodyId> BodyIds(const kvd::KvdFile& file);

}  // namespace kvdtool
