// The frame reader and its cache: three decoded time steps, least recently used replaced first.
#include <algorithm>
#include <optional>

#include "file/ByteWindow.h"
#include "file/KvdFile.h"
#include "file/MemberDecode.h"

namespace kvd {
namespace {

// Frames up to this size are read with one call; larger ones in pieces of it.
constexpr std::uint64_t kFrameReadPiece = 4 * 1024 * 1024;

// One frame from values into slot, which is shaped for the plan already.
struct FrameDecode {
    template <class Words>
    [[gnu::always_inline]] static void Run(const FramePlan& plan, ByteWindow& values, FrameRecord& slot) {
        for (const DecodeStep& step : plan.steps) {
            if (step.kind == BlockPlan::Passed) {
                values.Skip(step.skip);
                continue;
            }
            const BlockPlan& block = plan.blocks[step.block];
            const std::size_t memberCount = block.entity->members.size();
            const auto memberBytes = static_cast<std::size_t>(block.memberBytes);
            // Members are decoded as many at a time as the window holds whole: all of them, unless the
            // frame is larger than one read.
            const unsigned char* bytes = nullptr;
            for (std::size_t j = 0; j < memberCount;) {
                const std::size_t taken = values.TakeItems(memberBytes, memberCount - j, bytes);
                if (step.kind == BlockPlan::Decoded) {
                    DecodeMembers<Words>(bytes, taken, block, slot.blocks[step.decoded].members.data() + j);
                } else {
                    DecodeForces<Words>(bytes, taken, block, slot.forces.data() + j, slot.moments.data() + j);
                }
                j += taken;
            }
        }
    }
};

// The decoder of one frame for a file's words, chosen once per frame read or per walk.
using FrameDecoder = void (*)(const FramePlan&, ByteWindow&, FrameRecord&);

FrameDecoder FrameDecoderOf(const KvdStream& stream) {
    return LoopFor<FrameDecode, const FramePlan&, ByteWindow&, FrameRecord&>(WordPathOf(stream.swapBytes));
}

}  // namespace

// The stamps of the filled slots become 1, 2, ... in their order, so the least recently used slot
// is still the one replaced after the counter wraps.
void KvdFile::RenumberStamps() {
    std::array<std::size_t, 3> order{0, 1, 2};
    std::sort(order.begin(), order.end(),
              [this](std::size_t a, std::size_t b) { return slotStamps[a] < slotStamps[b]; });
    std::uint32_t next = 0;
    for (const std::size_t i : order) {
        if (slotStamps[i] != 0) {
            slotStamps[i] = ++next;
        }
    }
    useCounter = next + 1;
}

const FrameRecord* KvdFile::ReadFrame(const TimeStepEntry& entry) {
    if (++useCounter == 0) {
        RenumberStamps();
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
    ShapeSlot(slot);
    const std::uint64_t end = entry.position + std::min(frameBytes, UINT64_MAX - entry.position);
    ByteWindow values(stream, readBuffer, entry.position, end,
                      static_cast<std::size_t>(std::min(frameBytes, kFrameReadPiece)));
    FrameDecoderOf(stream)(plan, values, slot);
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
    slot.rigidPartBlock = plan.rigidPartBlock;
}

void KvdFile::ReadFrames(std::size_t first, std::size_t last, std::size_t readAhead, FrameRecord& frame,
                         const std::function<void(std::size_t, const FrameRecord&)>& visit) {
    last = std::min(last, timeSteps.size());
    if (first >= last) {
        return;
    }
    ShapeSlot(frame);
    const FrameDecoder decode = FrameDecoderOf(stream);
    const TimeStepEntry& tail = timeSteps[last - 1];
    const std::uint64_t end = tail.position + std::min(frameBytes, UINT64_MAX - tail.position);
    std::vector<unsigned char> buffer;
    std::optional<ByteWindow> values;
    values.emplace(stream, buffer, timeSteps[first].position, end, readAhead);
    for (std::size_t k = first; k < last; ++k) {
        const TimeStepEntry& entry = timeSteps[k];
        // The index holds its records in file order; a step behind the window starts a new one.
        if (entry.position < values->Position()) {
            values.emplace(stream, buffer, entry.position, end, readAhead);
        }
        values->Skip(entry.position - values->Position());
        decode(plan, *values, frame);
        frame.time = entry.time;
        frame.stepNumber = entry.stepNumber;
        visit(k, frame);
    }
}

}  // namespace kvd
