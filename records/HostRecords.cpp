// The modal queries' answer, found through the file's table of flexible bodies by id.
#include "records/HostRecords.h"

namespace kvd {

const MemberValues* FlexibleBodyModes(KvdFile& file, float time, std::int32_t bodyId) {
    const FrameRecord* frame = file.FrameAtTime(time);
    if (frame == nullptr) {
        return nullptr;
    }
    const std::size_t block = file.FlexibleBodyBlock(bodyId);
    return block < frame->blocks.size() ? &frame->blocks[block].members.front() : nullptr;
}

}  // namespace kvd
