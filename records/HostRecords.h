// What the displacement data sets and the modal queries hand the host for a time step, computed in
// one place for the data sets, which pass it on, and for the tools, which show it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/PoseOf.h"
#include "file/KvdFile.h"
#include "rxOrientation.h"

namespace kvd {

// One body's record: its pose at the step against its pose at the reference step.
inline void HostRecord(const MemberValues& reference, const MemberValues& current, rxOrientation& record) {
    RelativeDisplacement(PoseOf(reference), PoseOf(current), record);
}

// The "Rigid Parts" records at time: emit(id, record) for every member of the first rigid-part
// block, in member order. Answers false, emitting nothing, when the step, the reference step or the
// block is missing. Each step is looked up as the data set does, so the cache sees the same reads.
template <typename Emit>
bool RigidPartRecords(KvdFile& file, float time, Emit&& emit) {
    // The cache keeps the current step while the reference step is looked up.
    const FrameRecord* current = file.FrameAtTime(time);
    const FrameRecord* reference = file.FrameAtIndex(0);
    if (current == nullptr || reference == nullptr) {
        return false;
    }
    const FrameBlock* now = current->FindBlock();
    const FrameBlock* then = reference->FindBlock();
    if (now == nullptr || then == nullptr) {
        return false;
    }
    rxOrientation record;
    for (std::size_t i = 0; i < now->members.size(); ++i) {
        HostRecord(then->members[i], now->members[i], record);
        emit(now->entity->members[i].id, static_cast<const rxOrientation&>(record));
    }
    return true;
}

// The "Flexible Parts" records at time: emit(id, record) for the first member of every
// flexible-body block that has members, in catalogue order; a body is known by that member's id.
// Answers false when the step or the reference step is missing or the file decodes no block.
template <typename Emit>
bool FlexibleBodyRecords(KvdFile& file, float time, Emit&& emit) {
    const FrameRecord* current = file.FrameAtTime(time);
    const FrameRecord* reference = file.FrameAtIndex(0);
    if (current == nullptr || reference == nullptr || current->blocks.empty() || reference->blocks.empty()) {
        return false;
    }
    rxOrientation record;
    for (const std::size_t j : file.FlexibleBodyBlocks()) {
        const FrameBlock& now = current->blocks[j];
        HostRecord(reference->blocks[j].members.front(), now.members.front(), record);
        emit(now.entity->members.front().id, static_cast<const rxOrientation&>(record));
    }
    return true;
}

// What the modal queries answer for bodyId at time: the first member's values of the first
// flexible-body block whose first member has that id; null when the step or the body is missing.
const MemberValues* FlexibleBodyModes(KvdFile& file, float time, std::int32_t bodyId);

}  // namespace kvd
