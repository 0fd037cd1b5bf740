// A data set of three-component vectors, one per entity.
#pragma once

#include <vector>

#include "rxApi.h"
#include "rxDataSet.h"

class RX_API rxVector3DataSet : public rxDataSet {
public:
    struct Record {
        int id;
        float value[3];
    };

    rxVector3DataSet(rxSimulation* simulation, rxDataType* dataType, const char* poolName);
    ~rxVector3DataSet() override;

    // Copies the vector for the entity set last.
    void SetBaseData(const float* value);

    const std::vector<Record>& GetRecords() const { return records; }

private:
    std::vector<Record> records;
};
