// Simulations: data sets are made by the reader and read before they reach the caller.
#include "rxSimulation.h"

#include "FlxInterfaceSimulation.h"
#include "rxDataSet.h"
#include "rxSubcase.h"

// Ties one state to its subcase and passes data-set requests on to the reader's hooks. GetDataSet
// chains ReadDataSet and ReadBaseData, while the result and the data types are looked up through
// the subcase. That back pointer takes no reference, so the subcase must outlive the calls that go
// through it.
rxSimulation::rxSimulation(rxSubcase* owner, float value, const char* text)
    : subcase(owner), syncValue(value), label(text != nullptr ? text : "") {}

rxSimulation::~rxSimulation() = default;

float rxSimulation::GetSyncValue() { return syncValue; }
const char* rxSimulation::GetLabel() { return label.c_str(); }
rxSubcase* rxSimulation::GetSubcase() { return subcase; }
rxResult* rxSimulation::GetResult() { return subcase != nullptr ? subcase->GetResult() : nullptr; }
bool rxSimulation::LoadPosition() { return true; }

rxDataSet* rxSimulation::GetDataSet(rxDataType* dataType, const char* poolName) {
    rxDataSet* dataSet = ReadDataSet(dataType, poolName);
    if (dataSet != nullptr) {
        // The outcome is only noted on the data set, which goes to the caller whatever
        // ReadBaseData answered.
        dataSet->baseDataRead = dataSet->ReadBaseData();
    }
    return dataSet;
}

const std::vector<rxDataType*>* rxSimulation::GetDataTypeTable() {
    // Points at the subcase's own list, and the first call may run ReadDataTypes to fill it.
    return subcase != nullptr ? &subcase->GetDataTypes() : nullptr;
}

rxDataSet* rxSimulation::ReadDataSet(rxDataType* /*dataType*/, const char* /*poolName*/) { return nullptr; }
int rxSimulation::ZeroQuery() { return 0; }
bool rxSimulation::BooleanQuery() { return false; }
bool rxSimulation::ReadAdaptivity() { return false; }
bool rxSimulation::ReadErosion() { return false; }
int rxSimulation::IntegerQuery() { return 0; }

FlxInterfaceSimulation::~FlxInterfaceSimulation() = default;
FlxInterfaceTransientSimulation::~FlxInterfaceTransientSimulation() = default;
