// Rigid part displacements: every member of the first rigid-part block, matched by position.
#include "datasets/KvdTransientRigidDisplacementDataset.h"

#include "datasets/PoseOf.h"
#include "model/KvdResult.h"
#include "rxSimulation.h"

namespace kvd {

bool KvdTransientRigidDisplacementDataset::ReadBaseData() {
    rxSimulation& simulation = *GetSimulation();
    KvdFile& file = ResultFile(simulation);
    // The cache keeps the current step while the reference step is looked up.
    const FrameRecord* current = file.FrameAtTime(simulation.GetSyncValue());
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
        RelativeDisplacement(PoseOf(then->members[i]), PoseOf(now->members[i]), record);
        SetEntityID(now->entity->members[i].id);
        SetBaseData(&record);
    }
    return true;
}

}  // namespace kvd
