// The one subcase of a result: the time history, one simulation per time step after the first.
#pragma once

#include "rxSubcase.h"

namespace kvd {

class KvdResult;

class KvdTransientSubcase : public rxSubcase {
public:
    explicit KvdTransientSubcase(KvdResult* result);
    ~KvdTransientSubcase() override;

    int IntegerQuery1() override;
    int IntegerQuery2() override;
    int ReadDataTypes() override;
    bool BooleanQuery() override;
    int ReadNumSimulations() override;
    rxSimulation* ReadSimulation(int index) override;
};

}  // namespace kvd
