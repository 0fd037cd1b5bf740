// The time-step simulation: constant answers and the flexible-body modal queries.
#include "model/KvdTransientSimulation.h"

#include "file/BlockKinds.h"
#include "model/KvdResult.h"

namespace kvd {
namespace {

// The first member's values of the flexible body whose first member has bodyId, at the
// simulation's time step; null when either is missing.
const MemberValues* FlexibleBody(rxSimulation& simulation, int bodyId) {
    const FrameRecord* frame = ResultFile(simulation).FrameAtTime(simulation.GetSyncValue());
    if (frame == nullptr) {
        return nullptr;
    }
    for (const FrameBlock& block : frame->blocks) {
        if (IsFlexibleBodyBlock(block.entity->typeCode) && !block.entity->members.empty() &&
            block.entity->members.front().id == bodyId) {
            return &block.members.front();
        }
    }
    return nullptr;
}

}  // namespace

KvdTransientSimulation::KvdTransientSimulation(rxSubcase* subcase, float time, const char* label)
    : FlxInterfaceTransientSimulation(subcase, time, label) {}

KvdTransientSimulation::~KvdTransientSimulation() = default;

int KvdTransientSimulation::ZeroQuery() { return 0; }

bool KvdTransientSimulation::BooleanQuery() { return true; }

int KvdTransientSimulation::IntegerQuery() { return 1; }

bool KvdTransientSimulation::GetModalValues(int bodyId, std::vector<float>& values) {
    const MemberValues* body = FlexibleBody(*this, bodyId);
    if (body == nullptr) {
        return false;
    }
    values = body->modalValues;
    return true;
}

bool KvdTransientSimulation::GetModalIndices(int bodyId, std::vector<std::int64_t>& indices) {
    const MemberValues* body = FlexibleBody(*this, bodyId);
    if (body == nullptr) {
        return false;
    }
    indices = body->modalIndices;
    return true;
}

}  // namespace kvd
