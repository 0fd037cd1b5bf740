// Search on a decoded time step.
#include "file/FrameRecord.h"

#include "file/BlockKinds.h"

namespace kvd {

const FrameBlock* FrameRecord::FindBlock() const {
    for (const FrameBlock& block : blocks) {
        if (IsRigidPartBlock(block.entity->typeCode)) {
            return &block;
        }
    }
    return nullptr;
}

}  // namespace kvd
