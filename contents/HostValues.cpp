// One simulation's host records: rigid parts, flexible bodies, then their modal coordinates, as the
// reader's data sets and modal queries compute them (records/HostRecords.h).
#include "contents/HostValues.h"

#include "contents/ReadFailure.h"
#include "records/HostBodies.h"
#include "records/HostRecords.h"

namespace kvdtool {
namespace {

BodyValues& NextBody(SimulationValues& out, std::size_t& used) {
    if (used == out.bodies.size()) {
        out.bodies.emplace_back();
    }
    return out.bodies[used++];
}

// Keeps one record the data set hands over.
auto Keep(SimulationValues& out, std::size_t& used, bool flexible) {
    return [&out, &used, flexible](std::int32_t id, const rxOrientation& record) {
        BodyValues& body = NextBody(out, used);
        body.flexible = flexible;
        body.id = id;
        for (int c = 0; c < 3; ++c) {
            body.translation[c] = record.translation[c];
            body.angles[c] = record.angles[c];
        }
        body.modalFound = false;
        body.modalValues.clear();
        body.modalIndices.clear();
    };
}

// Whether the frame cache holds the step, so that reading it reads nothing of the file: a filled slot
// with its step number.
bool InCache(const kvd::KvdFile& file, const kvd::TimeStepEntry& entry) {
    for (std::size_t i = 0; i < file.frameSlots.size(); ++i) {
        if (file.slotStamps[i] != 0 && file.frameSlots[i].stepNumber == entry.stepNumber) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ReadSimulation(kvd::KvdFile& file, std::size_t index, SimulationValues& out) {
    const bool referenceRead = !file.timeSteps.empty() && !InCache(file, file.timeSteps.front());
    out.index = index;
    out.time = file.timeSteps[index + 1].time;
    std::size_t used = 0;
    // The data sets' order, so the frame cache holds the same steps at the same moments as for the host.
    out.rigidRead = kvd::RigidPartRecords(file, out.time, Keep(out, used, false));
    out.flexibleRead = kvd::FlexibleBodyRecords(file, out.time, Keep(out, used, true));
    out.bodies.resize(used);
    for (BodyValues& body : out.bodies) {
        if (!body.flexible) {
            continue;
        }
        if (const kvd::MemberValues* modes = kvd::FlexibleBodyModes(file, out.time, body.id)) {
            body.modalFound = true;
            body.modalValues = modes->modalValues;
            body.modalIndices = modes->modalIndices;
        }
    }
    // What the data sets read: the step of the simulation's time, and the reference step unless the frame
    // cache held it, read and checked before.
    const std::size_t entry = file.EntryAtTime(out.time);
    ThrowIfChanged(file, {entry, entry + 1, referenceRead});
}

void ValuesOf(const kvd::SimulationRecords& simulation, std::span<const kvd::HostBody> bodies, SimulationValues& out) {
    out.index = simulation.index;
    out.time = simulation.time;
    out.rigidRead = simulation.rigidRead;
    out.flexibleRead = simulation.flexibleRead;
    out.bodies.resize(simulation.records.size());
    for (std::size_t b = 0; b < simulation.records.size(); ++b) {
        BodyValues& body = out.bodies[b];
        const rxOrientation& record = simulation.records[b];
        body.flexible = bodies[b].flexible;
        body.id = bodies[b].id;
        for (int c = 0; c < 3; ++c) {
            body.translation[c] = record.translation[c];
            body.angles[c] = record.angles[c];
        }
        const kvd::MemberValues* modes = simulation.modes[b];
        body.modalFound = modes != nullptr;
        if (modes != nullptr) {
            body.modalValues = modes->modalValues;
            body.modalIndices = modes->modalIndices;
        } else {
            body.modalValues.clear();
            body.modalIndices.clear();
        }
    }
}

std::vector<BodyId> BodyIds(const kvd::KvdFile& file) {
    const kvd::FramePlan& plan = file.Plan();
    std::vector<BodyId> ids(kvd::HostBodyCount(plan));
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const kvd::HostBody body = kvd::HostBodyAt(plan, k);
        ids[k] = BodyId{body.flexible, body.id};
    }
    return ids;
}

}  // namespace kvdtool
