// Data sets: the entity a reader names before each value it hands over.
#include "rxDataSet.h"

rxDataSet::rxDataSet(rxSimulation* owner, rxDataType* type, const char* pool)
    : simulation(owner), dataType(type), poolName(pool != nullptr ? pool : "") {}

rxDataSet::~rxDataSet() = default;

bool rxDataSet::ReadBaseData() { return false; }
bool rxDataSet::ReadCornerData() { return false; }
bool rxDataSet::ReadComplexBaseData() { return false; }
bool rxDataSet::ReadComplexCornerData() { return false; }
bool rxDataSet::RequestCache() { return false; }

void rxDataSet::SetEntityID(int id) {
    entityId = id;
    ++entityIdCalls;
}
