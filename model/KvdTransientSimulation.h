// One time step as a simulation: its data sets and the flexible bodies' modal coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "FlxInterfaceSimulation.h"

class rxSubcase;

namespace kvd {

class KvdTransientSimulation : public FlxInterfaceTransientSimulation {
public:
    KvdTransientSimulation(rxSubcase* subcase, float time, const char* label);
    ~KvdTransientSimulation() override;

    rxDataSet* ReadDataSet(rxDataType* dataType, const char* poolName) override;
    int ZeroQuery() override;
    bool BooleanQuery() override;
    int IntegerQuery() override;
    bool GetModalValues(int bodyId, std::vector<float>& values) override;
    bool GetModalIndices(int bodyId, std::vector<std::int64_t>& indices) override;
};

}  // namespace kvd
