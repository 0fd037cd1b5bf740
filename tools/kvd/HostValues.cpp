// One simulation's host records: rigid parts, flexible bodies, then their modal coordinates.
#include "tools/kvd/HostValues.h"

#include "datasets/PoseOf.h"
#include "file/BlockKinds.h"

namespace kvdtool {
namespace {

// Gathers the host's values for one simulation into a caller's SimulationValues, whose body
// records are reused from one call to the next. ReadSimulation passes a running count through the
// rigid and then the flexible pass; each takes its next record here, growing the vector only when
// the old ones run out. It then trims the leftovers and looks up modal coordinates by body id.
// BodyIds lists the ids from the catalogue alone, in the same order of rigid before flexible.
BodyValues& NextBody(SimulationValues& out, std::size_t& used) {
    if (used == out.bodies.size()) {
        out.bodies.emplace_back();
    }
    return out.bodies[used++];
}

void Fill(BodyValues& body, bool flexible, std::int32_t id, const kvd::MemberValues& reference,
          const kvd::MemberValues& current) {
    rxOrientation record;
    kvd::RelativeDisplacement(kvd::PoseOf(reference), kvd::PoseOf(current), record);
    body.flexible = flexible;
    body.id = id;
    for (int c = 0; c < 3; ++c) {
        body.translation[c] = record.translation[c];
        body.angles[c] = record.angles[c];
    }
    // A reused record may still hold another simulation's modal data, and ReadModal leaves the
    // body untouched when it finds no match, so the reset has to happen here.
    body.modalFound = false;
    body.modalValues.clear();
    body.modalIndices.clear();
}

// Each data set looks both steps up again, so every lookup here is made in the data sets' order:
// the frame cache then holds the same steps at the same moments as it does for the host.
void ReadRigidParts(kvd::KvdFile& file, float time, SimulationValues& out, std::size_t& used) {
    const kvd::FrameRecord* current = file.FrameAtTime(time);
    const kvd::FrameRecord* reference = file.FrameAtIndex(0);
    if (current == nullptr || reference == nullptr) {
        return;
    }
    const kvd::FrameBlock* now = current->FindBlock();
    const kvd::FrameBlock* then = reference->FindBlock();
    if (now == nullptr || then == nullptr) {
        return;
    }
    // Set once both blocks exist, even if they have no members, so a reader can tell an empty
    // block from a missing step.
    out.rigidRead = true;
    for (std::size_t i = 0; i < now->members.size(); ++i) {
        Fill(NextBody(out, used), false, now->entity->members[i].id, then->members[i], now->members[i]);
    }
}

void ReadFlexibleBodies(kvd::KvdFile& file, float time, SimulationValues& out, std::size_t& used) {
    const kvd::FrameRecord* current = file.FrameAtTime(time);
    const kvd::FrameRecord* reference = file.FrameAtIndex(0);
    if (current == nullptr || reference == nullptr || current->blocks.empty() || reference->blocks.empty()) {
        return;
    }
    out.flexibleRead = true;
    for (std::size_t j = 0; j < current->blocks.size(); ++j) {
        const kvd::FrameBlock& now = current->blocks[j];
        if (!kvd::IsFlexibleBodyBlock(now.entity->typeCode) || now.members.empty()) {
            continue;
        }
        // A flexible body is represented by its block's first member. Blocks are paired by
        // position, so block j of step 0 must describe the same body as block j of the current
        // step.
        Fill(NextBody(out, used), true, now.entity->members.front().id, reference->blocks[j].members.front(),
             now.members.front());
    }
}

// The modal queries find a body by its id: the first flexible-body block whose first member has it.
void ReadModal(kvd::KvdFile& file, float time, BodyValues& body) {
    const kvd::FrameRecord* frame = file.FrameAtTime(time);
    if (frame == nullptr) {
        return;
    }
    for (const kvd::FrameBlock& block : frame->blocks) {
        // The search stops at the first match: two flexible blocks whose first members share an id
        // both get the first block's modal values.
        if (kvd::IsFlexibleBodyBlock(block.entity->typeCode) && !block.entity->members.empty() &&
            block.entity->members.front().id == body.id) {
            body.modalFound = true;
            body.modalValues = block.members.front().modalValues;
            body.modalIndices = block.members.front().modalIndices;
            return;
        }
    }
}

}  // namespace

void ReadSimulation(kvd::KvdFile& file, std::size_t index, SimulationValues& out) {
    out.index = index;
    // Step 0 is the reference pose, so simulation 0 shows step 1 and index + 1 must be below the
    // number of time steps.
    out.time = file.timeSteps[index + 1].time;
    out.rigidRead = false;
    out.flexibleRead = false;
    std::size_t used = 0;
    ReadRigidParts(file, out.time, out, used);
    ReadFlexibleBodies(file, out.time, out, used);
    // Drops records left from a larger simulation: with 5 in the vector and 3 used, the last 2 go.
    // If neither pass could read its frames, the list ends up empty.
    out.bodies.resize(used);
    for (BodyValues& body : out.bodies) {
        if (body.flexible) {
            ReadModal(file, out.time, body);
        }
    }
}

// Only the first rigid-part block counts, with all its members, whereas every non-empty flexible
// block adds its first member. Rigid ids 1 and 2 and flexible blocks led by 7 and 9 give 1, 2, 7,
// 9.
std::vector<BodyId> BodyIds(const kvd::KvdFile& file) {
    std::vector<BodyId> ids;
    for (const kvd::EntityRecord& block : file.entities) {
        if (kvd::IsRigidPartBlock(block.typeCode)) {
            for (const kvd::EntityMember& member : block.members) {
                ids.push_back({false, member.id});
            }
            break;
        }
    }
    for (const kvd::EntityRecord& block : file.entities) {
        if (kvd::IsFlexibleBodyBlock(block.typeCode) && !block.members.empty()) {
            ids.push_back({true, block.members.front().id});
        }
    }
    return ids;
}

}  // namespace kvdtool
