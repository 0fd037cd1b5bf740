// The file's poses from the bodies' own bytes, at the steps the simulations show.
#include "contents/AbsolutePoses.h"

#include <algorithm>

#include "contents/ReadFailure.h"
#include "math/RelativeDisplacement.h"
#include "records/PoseOf.h"
#include "records/SimulationEntry.h"

namespace kvdtool {

AbsolutePose AbsolutePoseOf(const kvd::MemberValues& values) {
    AbsolutePose pose;
    pose.position[0] = values.x;
    pose.position[1] = values.y;
    pose.position[2] = values.z;
    pose.parameters[0] = values.e0;
    pose.parameters[1] = values.e1;
    pose.parameters[2] = values.e2;
    pose.parameters[3] = values.e3;
    // The angles come from the same displacement calculation the simulations use, taken from a
    // default pose to the body's pose; only the angles of the result are kept.
    rxOrientation fromWorld;
    kvd::RelativeDisplacement(kvd::Pose{}, kvd::PoseOf(values), fromWorld);
    for (int c = 0; c < 3; ++c) {
        pose.angles[c] = fromWorld.angles[c];
    }
    return pose;
}

AbsolutePoses::AbsolutePoses(kvd::KvdFile& kvdFile) : file(kvdFile), reads(kvdFile) {}

// The spans placed in out view this object's own buffers, so the next Read invalidates them.
void AbsolutePoses::Read(std::span<const kvd::HostBody> bodies, std::size_t first, std::size_t count,
                         std::vector<SimulationPoses>& out) {
    entries.clear();
    // Rows are packed: a simulation without an entry takes none and keeps kNoBlock. If the second
    // of three has no entry, placeOf holds 0, kNoBlock, 1.
    placeOf.assign(count, kvd::kNoBlock);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kvd::SimulationEntry(file, first + i);
        if (entry < file.timeSteps.size()) {
            placeOf[i] = entries.size();
            entries.push_back(entry);
        }
    }
    if (!entries.empty() && !bodies.empty()) {
        reads.Read(bodies, entries, values);
        // The lowest and the highest entry read are checked as the ends of the read.
        const auto [lowest, highest] = std::minmax_element(entries.begin(), entries.end());
        ThrowIfChanged(file, {*lowest, *highest + 1});
    } else {
        // Clears the previous call's values, which would otherwise be converted again below.
        values.clear();
    }
    poses.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        poses[k] = AbsolutePoseOf(values[k]);
    }
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        SimulationPoses& simulation = out[i];
        simulation.index = first + i;
        // Simulation 0 shows step 1, so first + count must stay below the number of time steps.
        simulation.time = file.timeSteps[first + i + 1].time;
        const std::size_t row = placeOf[i];
        simulation.found = row != kvd::kNoBlock;
        simulation.poses = {};
        simulation.values = {};
        if (simulation.found) {
            // Values lie step by step, one per body: with 3 bodies, row 2 covers elements 6 to 8.
            simulation.poses = std::span<const AbsolutePose>(poses).subspan(row * bodies.size(), bodies.size());
            simulation.values = std::span<const kvd::MemberValues>(values).subspan(row * bodies.size(), bodies.size());
        }
    }
}

}  // namespace kvdtool
