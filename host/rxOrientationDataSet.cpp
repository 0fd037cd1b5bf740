// Orientation data sets: the framework keeps a copy of every record a reader hands over, in order.
#include "rxOrientationDataSet.h"

rxOrientationDataSet::rxOrientationDataSet(rxSimulation* owner, rxDataType* type, const char* pool)
    : rxDataSet(owner, type, pool) {}

rxOrientationDataSet::~rxOrientationDataSet() = default;

int rxOrientationDataSet::GetCommand() { return 0; }

void rxOrientationDataSet::SetBaseData(const rxOrientation* value) {
    if (value != nullptr) {
        records.push_back(Record{GetEntityID(), *value});
    }
}
