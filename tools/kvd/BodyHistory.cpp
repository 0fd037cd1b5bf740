// One id's records from the member reader, under the data sets' rules of what is read.
#include "tools/kvd/BodyHistory.h"

#include <algorithm>

#include "datasets/HostRecords.h"
#include "file/BlockKinds.h"

namespace kvdtool {
namespace {

// Finds the bodies known by one id once, at construction, then reads just those members for a run
// of simulations. The constructor fills sources from the frame plan and reads the reference values
// of each from entry 0. Read maps simulations to step entries, reads every source at those
// entries, and combines current and reference values through kvd::HostRecord. It reuses the
// object's buffers between calls, so calls on one object must not overlap.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Records one read holds: the simulations a single body's read spans.
constexpr std::size_t kRecordsPerRead = 1024;

}  // namespace

BodyHistory::BodyHistory(kvd::KvdFile& kvdFile, std::int32_t bodyId) : file(kvdFile), id(bodyId) {
    const kvd::FramePlan& plan = file.Plan();
    decodedBlock = plan.decodedBlocks > 0;
    std::vector<std::size_t> flexible;
    for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
        const kvd::BlockPlan& block = plan.blocks[b];
        if (block.kind != kvd::BlockPlan::Decoded) {
            continue;
        }
        const std::vector<kvd::EntityMember>& members = block.entity->members;
        // The flag is set before the members are searched, so the first decoded rigid-part block
        // ends the search even when it lacks the id.
        if (kvd::IsRigidPartBlock(block.entity->typeCode) && !rigidBlock) {
            rigidBlock = true;
            for (std::size_t j = 0; j < members.size(); ++j) {
                if (members[j].id == id) {
                    sources.push_back(Source{false, kvd::MemberRange(file, b, j), {}, {}});
                }
            }
        } else if (kvd::IsFlexibleBodyBlock(block.entity->typeCode) && !members.empty() && members.front().id == id) {
            flexible.push_back(b);
        }
    }
    // Flexible blocks were set aside because they may come before the rigid block in the plan;
    // added now, the first of them lands at this index.
    firstFlexible = sources.size();
    for (const std::size_t b : flexible) {
        sources.push_back(Source{true, kvd::MemberRange(file, b, 0), {}, {}});
    }
    for (Source& source : sources) {
        source.range.Read(0, source.reference);
    }
}

std::size_t BodyHistory::SimulationsPerRead() const {
    // Three sources give 1024 / 3 = 341 simulations. The inner max avoids dividing by zero when no
    // body has the id; the outer keeps the span at least 1.
    return std::max<std::size_t>(1, kRecordsPerRead / std::max<std::size_t>(1, sources.size()));
}

void BodyHistory::Read(std::size_t first, std::size_t count, std::vector<SimulationValues>& out) {
    // The data sets look a simulation's step up by its time, which need not be its own entry.
    entries.clear();
    placeOf.assign(count, kNone);
    for (std::size_t i = 0; i < count; ++i) {
        // Entry 0 is the reference step, so simulation 0 is entry 1. A lookup past the end leaves
        // kNone and adds nothing, so entries can be shorter than count and must be indexed through
        // placeOf.
        const std::size_t entry = file.EntryAtTime(file.timeSteps[first + i + 1].time);
        if (entry < file.timeSteps.size()) {
            placeOf[i] = entries.size();
            entries.push_back(entry);
        }
    }
    for (Source& source : sources) {
        source.current.resize(entries.size());
        source.range.Read(entries, source.current);
    }
    out.resize(count);
    rxOrientation record;
    for (std::size_t i = 0; i < count; ++i) {
        SimulationValues& simulation = out[i];
        simulation.index = first + i;
        simulation.time = file.timeSteps[first + i + 1].time;
        const std::size_t place = placeOf[i];
        simulation.rigidRead = place != kNone && rigidBlock;
        simulation.flexibleRead = place != kNone && decodedBlock;
        simulation.bodies.resize(place == kNone ? 0 : sources.size());
        for (std::size_t s = 0; place != kNone && s < sources.size(); ++s) {
            const Source& source = sources[s];
            BodyValues& body = simulation.bodies[s];
            kvd::HostRecord(source.reference, source.current[place], record);
            body.flexible = source.flexible;
            body.id = id;
            for (int c = 0; c < 3; ++c) {
                body.translation[c] = record.translation[c];
                body.angles[c] = record.angles[c];
            }
            body.modalFound = source.flexible;
            if (source.flexible) {
                // The modal queries answer from the first flexible body known by the id.
                const kvd::MemberValues& modes = sources[firstFlexible].current[place];
                body.modalValues = modes.modalValues;
                body.modalIndices = modes.modalIndices;
            } else {
                body.modalValues.clear();
                body.modalIndices.clear();
            }
        }
    }
}

}  // namespace kvdtool
