// Flexible bodies' rigid motion (of their reference frames) from the reference step to a simulation's step.
#pragma once

#include "rxOrientationDataSet.h"

namespace kvd {

class KvdTransientFlexDisplacementDataset : public rxOrientationDataSet {
public:
    using rxOrientationDataSet::rxOrientationDataSet;

    bool ReadBaseData() override;
};

}  // namespace kvd
