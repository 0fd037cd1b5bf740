// Rigid parts' motion from the reference step to a simulation's step.
#pragma once

#include "rxOrientationDataSet.h"

namespace kvd {

class KvdTransientRigidDisplacementDataset : public rxOrientationDataSet {
public:
    using rxOrientationDataSet::rxOrientationDataSet;

    bool ReadBaseData() override;
};

}  // namespace kvd
