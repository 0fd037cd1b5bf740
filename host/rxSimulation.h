// Base of a simulation: one state of a subcase (here a time step), with its data sets.
#pragma once

#include <string>
#include <vector>

#include "rxApi.h"
#include "rxObject.h"

class rxDataSet;
class rxDataType;
class rxResult;
class rxSubcase;

class RX_API rxSimulation : public rxObject {
public:
    rxSimulation(rxSubcase* subcase, float syncValue, const char* label);
    ~rxSimulation() override;

    virtual float GetSyncValue();
    virtual const char* GetLabel();
    virtual rxSubcase* GetSubcase();
    virtual rxResult* GetResult();
    virtual bool LoadPosition();
    // Asks ReadDataSet, then the data set's ReadBaseData; the caller owns the answer.
    virtual rxDataSet* GetDataSet(rxDataType* dataType, const char* poolName);
    virtual const std::vector<rxDataType*>* GetDataTypeTable();

    // Reader hooks.
    virtual rxDataSet* ReadDataSet(rxDataType* dataType, const char* poolName);
    virtual int ZeroQuery();
    virtual bool BooleanQuery();
    virtual bool ReadAdaptivity();
    virtual bool ReadErosion();
    virtual int IntegerQuery();

private:
    rxSubcase* subcase;
    float syncValue;
    std::string label;
};
