// Base of a subcase: a sequence of simulations and the data types they offer.
#pragma once

#include <string>
#include <vector>

#include "rxApi.h"
#include "rxDataType.h"
#include "rxObject.h"

class rxResult;
class rxSimulation;

class RX_API rxSubcase : public rxObject {
public:
    rxSubcase(rxResult* result, int id, const char* label);
    ~rxSubcase() override;

    // Framework operations: the simulation table is sized from ReadNumSimulations once, and
    // ReadSimulation is asked at most once per index.
    virtual int GetNumSimulations();
    virtual rxSimulation* GetSimulation(int index);
    virtual const char* GetScalarGroupDelimiter();
    virtual int IntegerQuery1();
    virtual int IntegerQuery2();
    virtual int GetAnimationSources();
    virtual int GetInterpolationBasis();
    virtual bool ReadEntityIDs();

    // Reader hooks.
    virtual int ReadDataTypes();
    virtual bool BooleanQuery();
    virtual int ReadNumSimulations();
    virtual rxSimulation* ReadSimulation(int index);
    virtual int ReadNumHistorySets();
    virtual rxObject* ReadHistorySet(int index);

    // Adds a data type to the subcase's list, which owns it.
    rxDataType* CreateDataType(const char* name, rxDataType::Binding binding, int layer);

    rxResult* GetResult() const { return result; }
    int GetId() const { return id; }
    const std::string& GetLabel() const { return label; }
    // The data types, asked of ReadDataTypes on first use.
    const std::vector<rxDataType*>& GetDataTypes();
    // The list as it stands, without asking the reader.
    int DataTypeCount() const { return static_cast<int>(dataTypes.size()); }

protected:
    // The simulation table, one slot per index, sized on first use; a slot outside it is neither
    // read nor written, and a simulation stored there is released.
    rxSimulation* SimulationSlot(int index) const;
    void SetSimulationSlot(int index, rxSimulation* simulation);

private:
    void SizeSimulationTable();

    rxResult* result;
    int id;
    std::string label;
    bool tableSized = false;
    std::vector<rxSimulation*> simulations;
    std::vector<bool> simulationRead;
    bool dataTypesRead = false;
    std::vector<rxDataType*> dataTypes;
};
