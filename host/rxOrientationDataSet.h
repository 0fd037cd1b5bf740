// A data set of rigid motions, one rxOrientation per entity.
#pragma once

#include <vector>

#include "rxApi.h"
#include "rxDataSet.h"
#include "rxOrientation.h"

class RX_API rxOrientationDataSet : public rxDataSet {
public:
    struct Record {
        int id;
        rxOrientation value;
    };

    rxOrientationDataSet(rxSimulation* simulation, rxDataType* dataType, const char* poolName);
    ~rxOrientationDataSet() override;

    virtual int GetCommand();

    // Copies the record for the entity set last; the caller may reuse it at once.
    void SetBaseData(const rxOrientation* value);

    const std::vector<Record>& GetRecords() const { return records; }

private:
    std::vector<Record> records;
};
