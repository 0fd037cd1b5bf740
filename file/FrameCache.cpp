// The frame reader and its cache: three decoded time steps, least recently used replaced first.
#include <algorithm>

#include "file/ByteOrder.h"
#include "file/ByteWindow.h"
#include "file/KvdFile.h"

namespace kvd {
namespace {

// Frames up to this size are read with one call; larger ones in pieces of it.
constexpr std::uint64_t kFrameReadPiece = 4 * 1024 * 1024;

template <bool Swap>
void DecodeMember(const unsigned char* bytes, const BlockPlan& plan, MemberValues& member) {
    float pose[kSlotIgnored + 1] = {};
    float* modal = member.modalValues.data();
    for (const std::uint8_t slot : plan.slots) {
        const float value = LoadFloat<Swap>(bytes);
        bytes += 4;
        if (slot == kSlotModal) {
            *modal++ = value;
        } else {
            pose[slot] = value;
        }
    }
    member.x = pose[kSlotX];
    member.y = pose[kSlotY];
    member.z = pose[kSlotZ];
    member.e0 = pose[kSlotE0];
    member.e1 = pose[kSlotE1];
    member.e2 = pose[kSlotE2];
    member.e3 = pose[kSlotE3];
}

template <bool Swap>
void DecodeForces(const unsigned char* bytes, const BlockPlan& plan, Float3& force, Float3& moment) {
    float values[kForceIgnored + 1] = {};
    for (const std::uint8_t slot : plan.slots) {
        values[slot] = LoadFloat<Swap>(bytes);
        bytes += 4;
    }
    force = Float3{values[kForceX], values[kForceY], values[kForceZ]};
    moment = Float3{values[kMomentX], values[kMomentY], values[kMomentZ]};
}

}  // namespace

const FrameRecord* KvdFile::ReadFrame(const TimeStepEntry& entry) {
    if (++useCounter == 0) {
        useCounter = 1;
    }
    for (std::size_t i = 0; i < frameSlots.size(); ++i) {
        if (slotStamps[i] != 0 && frameSlots[i].stepNumber == entry.stepNumber) {
            slotStamps[i] = useCounter;
            return &frameSlots[i];
        }
    }
    const auto victim =
        static_cast<std::size_t>(std::min_element(slotStamps.begin(), slotStamps.end()) - slotStamps.begin());
    // A read that fails midway leaves an empty slot behind, never a half-read step.
    slotStamps[victim] = 0;
    FrameRecord& slot = frameSlots[victim];
    if (stream.swapBytes) {
        DecodeFrame<true>(entry.position, slot);
    } else {
        DecodeFrame<false>(entry.position, slot);
    }
    slotStamps[victim] = useCounter;
    slot.time = entry.time;
    slot.stepNumber = entry.stepNumber;
    return &slot;
}

// Every step of a file has the same blocks and members, so a slot is laid out once and its lists
// are rewritten in place from then on.
void KvdFile::ShapeSlot(FrameRecord& slot) const {
    if (slot.blocks.size() == plan.decodedBlocks && slot.markerForceBlock == plan.markerForce) {
        return;
    }
    slot.blocks.clear();
    slot.blocks.reserve(plan.decodedBlocks);
    for (const BlockPlan& block : plan.blocks) {
        if (block.kind == BlockPlan::Decoded) {
            FrameBlock shaped{block.entity, {}};
            MemberValues member;
            member.modalIndices = block.modalIndices;
            member.modalValues.resize(block.modalIndices.size());
            shaped.members.assign(block.entity->members.size(), member);
            slot.blocks.push_back(std::move(shaped));
        } else if (block.kind == BlockPlan::MarkerForce) {
            slot.forces.resize(block.entity->members.size());
            slot.moments.resize(block.entity->members.size());
            slot.markerForceBlock = block.entity;
        }
    }
}

template <bool Swap>
void KvdFile::DecodeFrame(std::uint64_t position, FrameRecord& slot) {
    ShapeSlot(slot);
    const std::uint64_t end = position + std::min(frameBytes, UINT64_MAX - position);
    ByteWindow values(stream, readBuffer, position, end, static_cast<std::size_t>(std::min(frameBytes, kFrameReadPiece)));
    auto decoded = slot.blocks.begin();
    for (const BlockPlan& block : plan.blocks) {
        const std::size_t memberCount = block.entity->members.size();
        const auto memberBytes = static_cast<std::size_t>(block.memberBytes);
        const unsigned char* bytes = nullptr;
        switch (block.kind) {
            case BlockPlan::Decoded:
                for (MemberValues& member : decoded->members) {
                    values.Take(memberBytes, bytes);
                    DecodeMember<Swap>(bytes, block, member);
                }
                ++decoded;
                break;
            case BlockPlan::MarkerForce:
                for (std::size_t j = 0; j < memberCount; ++j) {
                    values.Take(memberBytes, bytes);
                    DecodeForces<Swap>(bytes, block, slot.forces[j], slot.moments[j]);
                }
                break;
            case BlockPlan::Passed:
                values.Skip(block.memberBytes * memberCount);
                break;
        }
    }
}

}  // namespace kvd
