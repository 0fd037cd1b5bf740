// Marker forces or moments of a simulation's step: tells whether the step has them.
#pragma once

#include <cstdint>

#include "rxVector3DataSet.h"

namespace kvd {

class KvdTransientForceMomentDataset : public rxVector3DataSet {
public:
    static constexpr std::int32_t kForces = 0;
    static constexpr std::int32_t kMoments = 1;

    KvdTransientForceMomentDataset(rxSimulation* simulation, rxDataType* dataType, const char* poolName,
                                   std::int32_t kind);

    bool ReadBaseData() override;

    const std::int32_t vectorKind;
};

}  // namespace kvd
