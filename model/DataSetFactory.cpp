// The data-set factory of a simulation: a data set for each data type and pool the reader serves.
#include "datasets/KvdTransientFlexDisplacementDataset.h"
#include "datasets/KvdTransientForceMomentDataset.h"
#include "datasets/KvdTransientRigidDisplacementDataset.h"
#include "model/KvdTransientSimulation.h"
#include "model/NameMatch.h"
#include "model/PoolNames.h"
#include "rxDataType.h"

namespace kvd {

rxDataSet* KvdTransientSimulation::ReadDataSet(rxDataType* dataType, const char* poolName) {
    if (dataType == nullptr) {
        return nullptr;
    }
    const std::string_view typeName = dataType->GetName();
    const std::string_view pool = poolName != nullptr ? poolName : "";
    if (EqualsIgnoringCase(typeName, "Displacement")) {
        if (EqualsIgnoringCase(pool, kRigidPartsPool)) {
            return new KvdTransientRigidDisplacementDataset(this, dataType, poolName);
        }
        if (EqualsIgnoringCase(pool, kFlexiblePartsPool)) {
            return new KvdTransientFlexDisplacementDataset(this, dataType, poolName);
        }
        return nullptr;
    }
    if (EqualsIgnoringCase(typeName, "Forces")) {
        return new KvdTransientForceMomentDataset(this, dataType, poolName, KvdTransientForceMomentDataset::kForces);
    }
    if (EqualsIgnoringCase(typeName, "Moments")) {
        return new KvdTransientForceMomentDataset(this, dataType, poolName, KvdTransientForceMomentDataset::kMoments);
    }
    return nullptr;
}

}  // namespace kvd
