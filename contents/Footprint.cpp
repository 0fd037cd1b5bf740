// Memory estimates from the catalogue's counts, and the number of workers they allow.
#include "contents/Footprint.h"

#include <algorithm>
#include <string>

#include "contents/AbsolutePoses.h"
#include "contents/OrderedWork.h"
#include "file/FormatFacts.h"
#include "file/FramePlan.h"

namespace kvdtool {

std::uint64_t SharedBytes(const kvd::KvdFile& file) {
    std::uint64_t bytes = file.timeSteps.size() * sizeof(kvd::TimeStepEntry) +
                          file.entities.size() * (sizeof(kvd::EntityRecord) + sizeof(kvd::BlockPlan));
    for (const kvd::EntityRecord& block : file.entities) {
        bytes += block.members.size() * sizeof(kvd::EntityMember) + block.componentNames.size() * sizeof(std::string);
    }
    return bytes;
}

std::uint64_t FrameBytesHeld(const kvd::KvdFile& file) {
    const kvd::FramePlan& plan = file.Plan();
    std::uint64_t bytes = sizeof(kvd::FrameRecord) + plan.decodedBlocks * sizeof(kvd::FrameBlock);
    for (const kvd::BlockPlan& block : plan.blocks) {
        const std::uint64_t members = block.entity->members.size();
        if (block.kind == kvd::BlockPlan::Decoded) {
            bytes = kvd::SaturatingAdd(
                bytes, kvd::SaturatingMultiply(members, sizeof(kvd::MemberValues) + 12 * block.modalIndices.size()));
        } else if (block.kind == kvd::BlockPlan::MarkerForce) {
            bytes = kvd::SaturatingAdd(bytes, kvd::SaturatingMultiply(members, 2 * sizeof(kvd::Float3)));
        }
    }
    return bytes;
}

std::uint64_t RecordBytesHeld(std::uint64_t rows, std::uint64_t modalValues) {
    // Per row: the member values read, the record made from them, the row's values and its text until
    // the piece is written (measured at 0.5 to 1.2 KiB, the more the more mode columns a row has); per
    // modal value its number, its mode number and its text.
    constexpr std::uint64_t kRowBytes = 1024;
    return kvd::SaturatingAdd(kvd::SaturatingMultiply(rows, kRowBytes), kvd::SaturatingMultiply(modalValues, 24));
}

std::uint64_t BodyReadBytesHeld(std::uint64_t rows, std::uint64_t modalValues) {
    // Per row its decoded member, the host's record or the pose made of it, and the pointer to its modes;
    // per modal value the value and its mode number.
    constexpr std::uint64_t kRowBytes = sizeof(kvd::MemberValues) + sizeof(AbsolutePose) + sizeof(void*);
    return kvd::SaturatingAdd(kvd::SaturatingMultiply(rows, kRowBytes), kvd::SaturatingMultiply(modalValues, 12));
}

unsigned Workers(unsigned asked, std::size_t pieces, std::uint64_t sharedBytes, std::uint64_t workerBytes) {
    const unsigned cores = AvailableCores();
    const unsigned wanted = asked == 0 ? cores : std::min(asked, cores);
    const std::uint64_t budget = std::max(sharedBytes / 4, kWorkerBudget);
    const std::uint64_t byMemory = 1 + budget / std::max<std::uint64_t>(workerBytes, 1);
    return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min<std::uint64_t>({wanted, pieces, byMemory})));
}

}  // namespace kvdtool
