// The flexible-body interface of a simulation: modal coordinates of one flexible body.
#pragma once

#include <cstdint>
#include <vector>

#include "rxApi.h"
#include "rxSimulation.h"

class RX_API FlxInterfaceSimulation : public rxSimulation {
public:
    using rxSimulation::rxSimulation;
    ~FlxInterfaceSimulation() override;

    // On true the list holds the body's modal values (mode numbers), replacing what it held.
    virtual bool GetModalValues(int bodyId, std::vector<float>& values) = 0;
    virtual bool GetModalIndices(int bodyId, std::vector<std::int64_t>& indices) = 0;
};

class RX_API FlxInterfaceTransientSimulation : public FlxInterfaceSimulation {
public:
    using FlxInterfaceSimulation::FlxInterfaceSimulation;
    ~FlxInterfaceTransientSimulation() override;
};
