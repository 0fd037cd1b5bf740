// Search on a decoded time step.
#include "file/FrameRecord.h"

namespace kvd {

// The frame is shaped once per slot, and the block found then.
const FrameBlock* FrameRecord::FindBlock() const {
    return rigidPartBlock < blocks.size() ? &blocks[rigidPartBlock] : nullptr;
}

}  // namespace kvd
