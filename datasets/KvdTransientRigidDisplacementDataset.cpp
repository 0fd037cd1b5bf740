// Rigid part displacements: every member of the first rigid-part block, matched by position.
#include "datasets/KvdTransientRigidDisplacementDataset.h"

#include "model/Contained.h"
#include "model/KvdResult.h"
#include "records/HostRecords.h"
#include "rxSimulation.h"

namespace kvd {

bool KvdTransientRigidDisplacementDataset::ReadBaseData() {
    return Contained(false, [this] {
        rxSimulation& simulation = *GetSimulation();
        return RigidPartRecords(ResultFile(simulation), simulation.GetSyncValue(),
                                [this](std::int32_t id, const rxOrientation& record) {
                                    SetEntityID(id);
                                    SetBaseData(&record);
                                });
    });
}

}  // namespace kvd
