// Marker force and moment data sets: answer whether the step exists and the file has marker forces.
#include "datasets/KvdTransientForceMomentDataset.h"

#include "model/Contained.h"
#include "model/KvdResult.h"
#include "rxSimulation.h"

namespace kvd {

KvdTransientForceMomentDataset::KvdTransientForceMomentDataset(rxSimulation* simulation, rxDataType* dataType,
                                                               const char* poolName, std::int32_t kind)
    : rxVector3DataSet(simulation, dataType, poolName), vectorKind(kind) {}

bool KvdTransientForceMomentDataset::ReadBaseData() {
    return Contained(false, [this] {
        rxSimulation& simulation = *GetSimulation();
        const FrameRecord* current = ResultFile(simulation).FrameAtTime(simulation.GetSyncValue());
        return current != nullptr && current->markerForceBlock != nullptr;
    });
}

}  // namespace kvd
