// Flexible body displacements: the first member of every flexible-body block, blocks matched by position.
#include "datasets/KvdTransientFlexDisplacementDataset.h"

#include "model/Contained.h"
#include "model/KvdResult.h"
#include "records/HostRecords.h"
#include "rxSimulation.h"

namespace kvd {

bool KvdTransientFlexDisplacementDataset::ReadBaseData() {
    return Contained(false, [this] {
        rxSimulation& simulation = *GetSimulation();
        return FlexibleBodyRecords(ResultFile(simulation), simulation.GetSyncValue(),
                                   [this](std::int32_t id, const rxOrientation& record) {
                                       SetEntityID(id);
                                       SetBaseData(&record);
                                   });
    });
}

}  // namespace kvd
