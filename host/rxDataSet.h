// Base of the data sets: the values of one data type and pool at one simulation.
#pragma once

#include <string>

#include "rxApi.h"
#include "rxObject.h"

class rxDataType;
class rxSimulation;

class RX_API rxDataSet : public rxObject {
public:
    // Layout of one entity's value.
    enum Format : int {
        FormatScalar = 0,
        FormatVector2 = 1,
        FormatVector3 = 2,
        FormatTensor = 3,
        FormatOrientation = 4,
    };

    rxDataSet(rxSimulation* simulation, rxDataType* dataType, const char* poolName);
    ~rxDataSet() override;

    virtual bool ReadBaseData();
    virtual bool ReadCornerData();
    virtual bool ReadComplexBaseData();
    virtual bool ReadComplexCornerData();
    virtual bool RequestCache();

    // The entity the next value handed over belongs to.
    void SetEntityID(int id);

    rxSimulation* GetSimulation() const { return simulation; }
    rxDataType* GetDataType() const { return dataType; }
    const std::string& GetPoolName() const { return poolName; }
    int GetEntityID() const { return entityId; }
    int GetEntityIDCalls() const { return entityIdCalls; }
    // What ReadBaseData answered when the framework asked for this data set.
    bool BaseDataRead() const { return baseDataRead; }

private:
    friend class rxSimulation;

    rxSimulation* simulation;
    rxDataType* dataType;
    std::string poolName;
    int entityId = 0;
    int entityIdCalls = 0;
    bool baseDataRead = false;
};
