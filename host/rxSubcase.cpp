// Subcases: the simulation table and the data-type list, each asked of the reader once.
#include "rxSubcase.h"

#include "rxSimulation.h"

// Keeps the simulations and data types of one subcase and fills both on demand. GetSimulation
// sizes the table, runs ReadSimulation for an index not yet tried and answers from the slot, which
// the reader may have filled itself through SetSimulationSlot. Data types arrive through
// CreateDataType, which ReadDataTypes can call. The table owns one reference per stored
// simulation, and the result is held without one.
rxSubcase::rxSubcase(rxResult* owner, int subcaseId, const char* subcaseLabel)
    : result(owner), id(subcaseId), label(subcaseLabel != nullptr ? subcaseLabel : "") {}

rxSubcase::~rxSubcase() {
    for (rxSimulation* simulation : simulations) {
        if (simulation != nullptr) {
            simulation->Release();
        }
    }
    // Data types go after the simulations are released, so they still exist while a simulation is
    // being destroyed.
    for (rxDataType* dataType : dataTypes) {
        delete dataType;
    }
}

void rxSubcase::SizeSimulationTable() {
    if (tableSized) {
        return;
    }
    // Set before the hook runs, so a hook that comes back here returns at once instead of
    // recursing. A count of 0 or less leaves the table empty for good.
    tableSized = true;
    const int count = ReadNumSimulations();
    if (count > 0) {
        simulations.assign(static_cast<std::size_t>(count), nullptr);
        simulationRead.assign(static_cast<std::size_t>(count), false);
    }
}

int rxSubcase::GetNumSimulations() {
    SizeSimulationTable();
    return static_cast<int>(simulations.size());
}

rxSimulation* rxSubcase::GetSimulation(int index) {
    SizeSimulationTable();
    // The sign is tested before the cast, since -1 would turn into a huge unsigned value. With 3
    // simulations, 0 to 2 pass and 3 answers null.
    if (index < 0 || static_cast<std::size_t>(index) >= simulations.size()) {
        return nullptr;
    }
    const auto slot = static_cast<std::size_t>(index);
    if (!simulationRead[slot]) {
        simulationRead[slot] = true;
        // If the hook stored the simulation and also returns it, the slot is already filled and
        // the answer is not stored twice, so one reference stays counted once.
        rxSimulation* answered = ReadSimulation(index);
        // The reader stores what it makes in the table itself; an answer it did not store is kept too.
        if (simulations[slot] == nullptr) {
            simulations[slot] = answered;
        }
    }
    return simulations[slot];
}

rxSimulation* rxSubcase::SimulationSlot(int index) const {
    if (!tableSized || index < 0 || static_cast<std::size_t>(index) >= simulations.size()) {
        return nullptr;
    }
    return simulations[static_cast<std::size_t>(index)];
}

void rxSubcase::SetSimulationSlot(int index, rxSimulation* simulation) {
    SizeSimulationTable();
    if (index < 0 || static_cast<std::size_t>(index) >= simulations.size()) {
        // Ownership passes to this call even when the index is refused, so the caller must not
        // release the simulation again.
        if (simulation != nullptr) {
            simulation->Release();
        }
        return;
    }
    rxSimulation*& slot = simulations[static_cast<std::size_t>(index)];
    // Storing the pointer the slot already holds must not release it, or the slot could keep a
    // destroyed object.
    if (slot != nullptr && slot != simulation) {
        slot->Release();
    }
    slot = simulation;
}

const std::vector<rxDataType*>& rxSubcase::GetDataTypes() {
    if (!dataTypesRead) {
        dataTypesRead = true;
        ReadDataTypes();
    }
    return dataTypes;
}

rxDataType* rxSubcase::CreateDataType(const char* name, rxDataType::Binding binding, int layer) {
    // The list makes room first, so a data type is never made without a place to keep it.
    dataTypes.reserve(dataTypes.size() + 1);
    dataTypes.push_back(new rxDataType(name, binding, layer));
    return dataTypes.back();
}

const char* rxSubcase::GetScalarGroupDelimiter() { return "/"; }
int rxSubcase::IntegerQuery1() { return 0; }
int rxSubcase::IntegerQuery2() { return 0; }
int rxSubcase::GetAnimationSources() { return 0; }
int rxSubcase::GetInterpolationBasis() { return 0; }
bool rxSubcase::ReadEntityIDs() { return false; }
int rxSubcase::ReadDataTypes() { return 0; }
bool rxSubcase::BooleanQuery() { return false; }
int rxSubcase::ReadNumSimulations() { return 0; }
rxSimulation* rxSubcase::ReadSimulation(int /*index*/) { return nullptr; }
int rxSubcase::ReadNumHistorySets() { return 0; }
rxObject* rxSubcase::ReadHistorySet(int /*index*/) { return nullptr; }
