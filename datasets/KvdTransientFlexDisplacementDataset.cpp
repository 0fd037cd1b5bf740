// Flexible body displacements: the first member of every flexible-body block, blocks matched by position.
#include "datasets/KvdTransientFlexDisplacementDataset.h"

#include "datasets/PoseOf.h"
#include "file/BlockKinds.h"
#include "model/KvdResult.h"
#include "rxSimulation.h"

namespace kvd {

bool KvdTransientFlexDisplacementDataset::ReadBaseData() {
    rxSimulation& simulation = *GetSimulation();
    KvdFile& file = ResultFile(simulation);
    const FrameRecord* current = file.FrameAtTime(simulation.GetSyncValue());
    const FrameRecord* reference = file.FrameAtIndex(0);
    if (current == nullptr || reference == nullptr || current->blocks.empty() || reference->blocks.empty()) {
        return false;
    }
    rxOrientation record;
    for (std::size_t j = 0; j < current->blocks.size(); ++j) {
        const FrameBlock& now = current->blocks[j];
        if (!IsFlexibleBodyBlock(now.entity->typeCode) || now.members.empty()) {
            continue;
        }
        // A flexible body is known to the host by its block's first member.
        RelativeDisplacement(PoseOf(reference->blocks[j].members.front()), PoseOf(now.members.front()), record);
        SetEntityID(now.entity->members.front().id);
        SetBaseData(&record);
    }
    return true;
}

}  // namespace kvd
