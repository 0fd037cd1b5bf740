/*
 * Chooses the members of a decoded block that a frame document shows, and reads that frame along
 * with the stored values of passed-over blocks. Both functions branch on whether the caller
 * limited the bodies: a limited document gets no passed-over values and only the members that
 * match.
 */
#include "contents/FrameDocument.h"

#include "contents/BlockSeries.h"
#include "contents/ReadFailure.h"
#include "file/BlockKinds.h"

namespace kvdtool {

std::vector<std::size_t> ShownMembers(const FrameShown& shown, const kvd::KvdFile& file, const kvd::FrameRecord& frame,
                                      std::size_t decoded) {
    const kvd::FrameBlock& block = frame.blocks[decoded];
    std::vector<std::size_t> members;
    const bool limited = shown.Limited();
    const bool rigid = decoded == frame.rigidPartBlock;
    // The empty test comes first because front() needs a member. One id stands for the whole
    // block, so a match shows every member.
    const bool flexible = limited && kvd::IsFlexibleBodyBlock(block.entity->typeCode) && !block.members.empty() &&
                          shown.wants(true, block.entity->members.front().id) &&
                          file.FlexibleBodyBlock(block.entity->members.front().id) == decoded;
    for (std::size_t j = 0; j < block.members.size(); ++j) {
        if (!limited || flexible || (rigid && shown.wants(false, block.entity->members[j].id))) {
            members.push_back(j);
        }
    }
    return members;
}

const kvd::FrameRecord* ReadFrame(kvd::KvdFile& file, const FrameShown& shown,
                                  std::vector<std::vector<float>>& passed) {
    const kvd::FrameRecord* frame = file.FrameAtIndex(shown.step);
    if (frame == nullptr) {
        return nullptr;
    }
    const auto entry = static_cast<std::size_t>(shown.step);
    // Drops the values of an earlier call and gives each catalogue index a slot, even when the
    // loop below is skipped.
    passed.assign(file.entities.size(), {});
    for (std::size_t b = 0; b < file.entities.size() && !shown.Limited(); ++b) {
        if (file.Plan().blocks[b].kind == kvd::BlockPlan::Passed) {
            BlockSeries(file, b).Read({&entry, 1}, passed[b]);
        }
    }
    ThrowIfChanged(file, {entry, entry + 1});
    return frame;
}

}  // namespace kvdtool
