// The data-set factory of a simulation: a data set for each data type and pool the reader serves.
#include "datasets/KvdTransientFlexDisplacementDataset.h"
#include "datasets/KvdTransientForceMomentDataset.h"
#include "datasets/KvdTransientRigidDisplacementDataset.h"
#include "model/Contained.h"
#include "model/KvdTransientSimulation.h"
#include "model/NameMatch.h"
#include "model/PoolNames.h"
#include "rxDataType.h"

namespace kvd {

namespace {

// Picks the data-set class by type name first and, for displacements alone, by pool as well; names
// are compared without regard to case. A displacement in the rigid pool gives the rigid data set,
// one in the flexible pool the flexible one, and one in another pool null.
rxDataSet* MakeDataSet(KvdTransientSimulation* simulation, rxDataType* dataType, const char* poolName) {
    if (dataType == nullptr) {
        return nullptr;
    }
    const std::string_view typeName = dataType->GetName();
    // A string_view must not be built from a null pointer, so null becomes empty for the
    // comparisons; the constructors still receive the original poolName.
    const std::string_view pool = poolName != nullptr ? poolName : "";
    if (EqualsIgnoringCase(typeName, "Displacement")) {
        if (EqualsIgnoringCase(pool, kRigidPartsPool)) {
            return new KvdTransientRigidDisplacementDataset(simulation, dataType, poolName);
        }
        if (EqualsIgnoringCase(pool, kFlexiblePartsPool)) {
            return new KvdTransientFlexDisplacementDataset(simulation, dataType, poolName);
        }
        return nullptr;
    }
    if (EqualsIgnoringCase(typeName, "Forces")) {
        // Forces and moments share one class, told apart by the last argument, and their pool is
        // not checked here.
        return new KvdTransientForceMomentDataset(simulation, dataType, poolName,
                                                  KvdTransientForceMomentDataset::kForces);
    }
    if (EqualsIgnoringCase(typeName, "Moments")) {
        return new KvdTransientForceMomentDataset(simulation, dataType, poolName,
                                                  KvdTransientForceMomentDataset::kMoments);
    }
    return nullptr;
}

}  // namespace

rxDataSet* KvdTransientSimulation::ReadDataSet(rxDataType* dataType, const char* poolName) {
    // The answer type is spelled out because a bare nullptr would be deduced as nullptr_t. On an
    // exception GetDataSet receives null and skips ReadBaseData.
    return Contained<rxDataSet*>(nullptr, [&] { return MakeDataSet(this, dataType, poolName); });
}

}  // namespace kvd
