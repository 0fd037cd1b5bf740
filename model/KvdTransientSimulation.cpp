// The time-step simulation: constant answers and the flexible-body modal queries.
#include "model/KvdTransientSimulation.h"

#include "model/Contained.h"
#include "model/KvdResult.h"
#include "records/HostRecords.h"

namespace kvd {

// Both modal queries below take the same path: from this simulation through its subcase to the
// result's file, then to the body found by sync value and body id.
KvdTransientSimulation::KvdTransientSimulation(rxSubcase* subcase, float time, const char* label)
    : FlxInterfaceTransientSimulation(subcase, time, label) {}

KvdTransientSimulation::~KvdTransientSimulation() = default;

int KvdTransientSimulation::ZeroQuery() { return 0; }

bool KvdTransientSimulation::BooleanQuery() { return true; }

int KvdTransientSimulation::IntegerQuery() { return 1; }

bool KvdTransientSimulation::GetModalValues(int bodyId, std::vector<float>& values) {
    return Contained(false, [&] {
        const MemberValues* body = FlexibleBodyModes(ResultFile(*this), GetSyncValue(), bodyId);
        // A null body means no match, so the query answers false and leaves the caller's vector as
        // it was.
        if (body == nullptr) {
            return false;
        }
        // Assignment replaces whatever the vector held, so values from an earlier query don't
        // linger.
        values = body->modalValues;
        return true;
    });
}

bool KvdTransientSimulation::GetModalIndices(int bodyId, std::vector<std::int64_t>& indices) {
    return Contained(false, [&] {
        const MemberValues* body = FlexibleBodyModes(ResultFile(*this), GetSyncValue(), bodyId);
        if (body == nullptr) {
            return false;
        }
        // Indices come from the same record as the values that GetModalValues copies.
        indices = body->modalIndices;
        return true;
    });
}

}  // namespace kvd
