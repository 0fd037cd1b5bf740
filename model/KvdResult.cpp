// The result: owns the file for its whole life and makes the one subcase on request.
#include "model/KvdResult.h"

#include "model/Contained.h"
#include "model/KvdTransientSubcase.h"
#include "rxSimulation.h"

namespace kvd {

KvdResult::KvdResult(const char* fileName) : rxResult(fileName), file(fileName, false) {}

KvdResult::~KvdResult() = default;

int KvdResult::ReadNumSubcases() { return 1; }

rxSubcase* KvdResult::ReadSubcase(int index) {
    if (index != 0) {
        return nullptr;
    }
    return Contained<rxSubcase*>(nullptr, [this]() -> rxSubcase* { return new KvdTransientSubcase(this); });
}

// Subcases and simulations of this reader are only ever made over a KvdResult.
KvdFile& ResultFile(rxSubcase& subcase) { return static_cast<KvdResult*>(subcase.GetResult())->File(); }

KvdFile& ResultFile(rxSimulation& simulation) { return ResultFile(*simulation.GetSubcase()); }

}  // namespace kvd
