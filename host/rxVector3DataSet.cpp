// Vector data sets: the framework keeps a copy of every vector a reader hands over, in order.
#include "rxVector3DataSet.h"

#include <algorithm>

rxVector3DataSet::rxVector3DataSet(rxSimulation* owner, rxDataType* type, const char* pool)
    : rxDataSet(owner, type, pool) {}

rxVector3DataSet::~rxVector3DataSet() = default;

void rxVector3DataSet::SetBaseData(const float* value) {
    if (value != nullptr) {
        Record record{GetEntityID(), {}};
        std::copy(value, value + 3, record.value);
        records.push_back(record);
    }
}
