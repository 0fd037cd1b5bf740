// The time-history subcase: its data type and its simulations, made from the time-step index.
#include "model/KvdTransientSubcase.h"

#include <cstdio>

#include "model/Contained.h"
#include "model/KvdResult.h"
#include "model/KvdTransientSimulation.h"
#include "model/PoolNames.h"

namespace kvd {
namespace {

constexpr const char* kSubcaseLabel = "Time History Animation";
constexpr const char* kDisplacement = "Displacement";
constexpr std::size_t kLabelBytes = 1024;

}  // namespace

KvdTransientSubcase::KvdTransientSubcase(KvdResult* result) : rxSubcase(result, 1, kSubcaseLabel) {}

KvdTransientSubcase::~KvdTransientSubcase() = default;

int KvdTransientSubcase::IntegerQuery1() { return 2; }

int KvdTransientSubcase::IntegerQuery2() { return 1; }

bool KvdTransientSubcase::BooleanQuery() { return true; }

int KvdTransientSubcase::ReadDataTypes() {
    return Contained(0, [this] {
        rxDataType* displacement = CreateDataType(kDisplacement, rxDataType::BindingEntity, -1);
        displacement->AddAttribute(kRigidPartsPool, rxDataSet::FormatOrientation, 0, false);
        displacement->AddAttribute(kFlexiblePartsPool, rxDataSet::FormatOrientation, 0, false);
        return DataTypeCount();
    });
}

// Entry 0 of the index is the reference step; simulation i shows entry i + 1.
int KvdTransientSubcase::ReadNumSimulations() {
    const std::size_t entries = ResultFile(*this).timeSteps.size();
    return entries == 0 ? 0 : static_cast<int>(entries - 1);
}

rxSimulation* KvdTransientSubcase::ReadSimulation(int index) {
    if (index < 0 || index >= ReadNumSimulations()) {
        return nullptr;
    }
    const float time = ResultFile(*this).timeSteps[static_cast<std::size_t>(index) + 1].time;
    char label[kLabelBytes];
    std::snprintf(label, sizeof label, "Time = %.6f", static_cast<double>(time));
    return Contained<rxSimulation*>(nullptr, [&]() -> rxSimulation* {
        rxSimulation* simulation = new KvdTransientSimulation(this, time, label);
        try {
            SetSimulationSlot(index, simulation);
        } catch (...) {
            // The slot table could not be sized, so the simulation was never handed over.
            if (simulation != nullptr) {
                simulation->Release();
            }
            throw;
        }
        return SimulationSlot(index);
    });
}

}  // namespace kvd
