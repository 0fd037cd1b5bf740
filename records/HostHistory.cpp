// Host records from the bodies' own bytes: the reference step and the simulations' steps in one read.
#include "records/HostHistory.h"

#include "records/HostRecords.h"
#include "records/SimulationEntry.h"

namespace kvd {

// Builds records for a run of simulations in three stages: it picks the bodies and index entries
// to read, fetches them with one BodyReads call, then computes each record against row 0, the
// reference step. values is a grid with a row per entry and a column per source; placeOf and
// modeSource lead back into it. The spans handed out point into the buffers that the next Read
// reuses.
HostHistory::HostHistory(KvdFile& kvdFile) : file(kvdFile), reads(kvdFile) {}

void HostHistory::Read(std::span<const HostBody> bodies, std::size_t first, std::size_t count,
                       std::vector<SimulationRecords>& out) {
    const FramePlan& plan = file.Plan();
    // The modal queries answer a flexible body's id from the first block known by it.
    sources.assign(bodies.begin(), bodies.end());
    modeSource.assign(bodies.size(), kNoBlock);
    sourceOfBlock.clear();
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        if (!bodies[b].flexible) {
            continue;
        }
        const std::size_t block = ModesSource(plan, bodies[b]).block;
        if (block == bodies[b].block) {
            modeSource[b] = b;
            sourceOfBlock.try_emplace(block, b);
            continue;
        }
        // A body whose id an earlier block has: the modes of that block, read once for all such bodies, from
        // the body of that block when it is asked for too.
        const auto [added, isNew] = sourceOfBlock.try_emplace(block, sources.size());
        if (isNew) {
            sources.push_back(HostBody{true, bodies[b].id, block, 0});
        }
        modeSource[b] = added->second;
    }
    entries.assign(1, 0);
    placeOf.assign(count, kNoBlock);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = SimulationEntry(file, first + i);
        if (entry < file.timeSteps.size()) {
            placeOf[i] = entries.size();
            entries.push_back(entry);
        }
    }
    if (entries.size() > 1 && !sources.empty()) {
        reads.Read(sources, entries, values);
    }
    const std::size_t width = sources.size();
    const std::size_t found = entries.size() - 1;
    records.resize(found * bodies.size());
    modes.assign(found * bodies.size(), nullptr);
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        SimulationRecords& simulation = out[i];
        simulation.index = first + i;
        simulation.time = file.timeSteps[first + i + 1].time;
        const std::size_t row = placeOf[i];
        simulation.found = row != kNoBlock;
        simulation.rigidRead = simulation.found && plan.firstRigidBlock != kNoBlock;
        simulation.flexibleRead = simulation.found && plan.decodedBlocks > 0;
        simulation.records = {};
        simulation.modes = {};
        if (!simulation.found) {
            continue;
        }
        rxOrientation* own = records.data() + (row - 1) * bodies.size();
        const MemberValues** ownModes = modes.data() + (row - 1) * bodies.size();
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            HostRecord(values[b], values[row * width + b], own[b]);
            if (modeSource[b] != kNoBlock) {
                ownModes[b] = &values[row * width + modeSource[b]];
            }
        }
        simulation.records = {own, bodies.size()};
        simulation.modes = {ownModes, bodies.size()};
    }
}

}  // namespace kvd
