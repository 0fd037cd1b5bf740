// Virtual slot order of every framework class the plug-in derives from: the binary interface the host relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FlxInterfaceSimulation.h"
#include "datasets/KvdTransientFlexDisplacementDataset.h"
#include "datasets/KvdTransientForceMomentDataset.h"
#include "datasets/KvdTransientRigidDisplacementDataset.h"
#include "model/KvdResult.h"
#include "model/KvdTransientSimulation.h"
#include "model/KvdTransientSubcase.h"
#include "rxOrientationDataSet.h"
#include "rxVector3DataSet.h"

namespace {

// Under the Itanium C++ ABI a pointer to a virtual member function holds 1 + the byte offset of
// its slot in the virtual table. The ARM variant (aarch64 too) keeps the offset as it is and marks
// a virtual function in the low bit of the second word, since there code addresses can be odd.
// The destructor takes the first two slots (complete and deleting).
template <typename MemberFunction>
long Slot(MemberFunction function) {
    static_assert(sizeof function == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    std::memcpy(words, &function, sizeof words);
#if defined(__aarch64__) || defined(__arm__)
    const bool isVirtual = (words[1] & 1) != 0;
    const std::uintptr_t offset = words[0];
#else
    const bool isVirtual = (words[0] & 1) != 0;
    const std::uintptr_t offset = words[0] - 1;
#endif
    if (!isVirtual) {
        return -1;
    }
    return static_cast<long>(offset / sizeof(void*));
}

struct Row {
    std::string operation;
    long slot;
    long expected;
};

#define SLOT(Class, Operation, Expected) \
    Row { #Class "::" #Operation, Slot(&Class::Operation), Expected }

void ExpectSlots(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(row.slot, row.expected) << row.operation;
    }
}

TEST(SlotOrder, Object) {
    ExpectSlots({SLOT(rxObject, AddRef, 2), SLOT(rxObject, Release, 3), SLOT(rxObject, RefCount, 4)});
}

TEST(SlotOrder, Result) {
    ExpectSlots({
        SLOT(rxResult, Release, 3),
        SLOT(rxResult, GetNumSubcases, 5),
        SLOT(rxResult, GetSubcase, 6),
        SLOT(rxResult, GetDefaultResultSystemID, 7),
        SLOT(rxResult, GetShellElemSysCalcMethod, 8),
        SLOT(rxResult, DataIsTabular, 9),
        SLOT(rxResult, ReadNumSubcases, 10),
        SLOT(rxResult, ReadSubcase, 11),
        SLOT(kvd::KvdResult, ReadNumSubcases, 10),
        SLOT(kvd::KvdResult, ReadSubcase, 11),
    });
}

TEST(SlotOrder, Subcase) {
    ExpectSlots({
        SLOT(rxSubcase, AddRef, 2),
        SLOT(rxSubcase, GetNumSimulations, 5),
        SLOT(rxSubcase, GetSimulation, 6),
        SLOT(rxSubcase, GetScalarGroupDelimiter, 7),
        SLOT(rxSubcase, IntegerQuery1, 8),
        SLOT(rxSubcase, IntegerQuery2, 9),
        SLOT(rxSubcase, GetAnimationSources, 10),
        SLOT(rxSubcase, GetInterpolationBasis, 11),
        SLOT(rxSubcase, ReadEntityIDs, 12),
        SLOT(rxSubcase, ReadDataTypes, 13),
        SLOT(rxSubcase, BooleanQuery, 14),
        SLOT(rxSubcase, ReadNumSimulations, 15),
        SLOT(rxSubcase, ReadSimulation, 16),
        SLOT(rxSubcase, ReadNumHistorySets, 17),
        SLOT(rxSubcase, ReadHistorySet, 18),
        SLOT(kvd::KvdTransientSubcase, IntegerQuery1, 8),
        SLOT(kvd::KvdTransientSubcase, IntegerQuery2, 9),
        SLOT(kvd::KvdTransientSubcase, ReadDataTypes, 13),
        SLOT(kvd::KvdTransientSubcase, BooleanQuery, 14),
        SLOT(kvd::KvdTransientSubcase, ReadNumSimulations, 15),
        SLOT(kvd::KvdTransientSubcase, ReadSimulation, 16),
    });
}

TEST(SlotOrder, Simulation) {
    ExpectSlots({
        SLOT(rxSimulation, GetSyncValue, 5),
        SLOT(rxSimulation, GetLabel, 6),
        SLOT(rxSimulation, GetSubcase, 7),
        SLOT(rxSimulation, GetResult, 8),
        SLOT(rxSimulation, LoadPosition, 9),
        SLOT(rxSimulation, GetDataSet, 10),
        SLOT(rxSimulation, GetDataTypeTable, 11),
        SLOT(rxSimulation, ReadDataSet, 12),
        SLOT(rxSimulation, ZeroQuery, 13),
        SLOT(rxSimulation, BooleanQuery, 14),
        SLOT(rxSimulation, ReadAdaptivity, 15),
        SLOT(rxSimulation, ReadErosion, 16),
        SLOT(rxSimulation, IntegerQuery, 17),
        SLOT(FlxInterfaceSimulation, GetModalValues, 18),
        SLOT(FlxInterfaceSimulation, GetModalIndices, 19),
        SLOT(FlxInterfaceTransientSimulation, GetModalIndices, 19),
        SLOT(kvd::KvdTransientSimulation, ReadDataSet, 12),
        SLOT(kvd::KvdTransientSimulation, ZeroQuery, 13),
        SLOT(kvd::KvdTransientSimulation, BooleanQuery, 14),
        SLOT(kvd::KvdTransientSimulation, IntegerQuery, 17),
        SLOT(kvd::KvdTransientSimulation, GetModalValues, 18),
        SLOT(kvd::KvdTransientSimulation, GetModalIndices, 19),
    });
}

TEST(SlotOrder, DataSets) {
    ExpectSlots({
        SLOT(rxDataSet, ReadBaseData, 5),
        SLOT(rxDataSet, ReadCornerData, 6),
        SLOT(rxDataSet, ReadComplexBaseData, 7),
        SLOT(rxDataSet, ReadComplexCornerData, 8),
        SLOT(rxDataSet, RequestCache, 9),
        SLOT(rxOrientationDataSet, GetCommand, 10),
        SLOT(rxVector3DataSet, RequestCache, 9),
        SLOT(kvd::KvdTransientRigidDisplacementDataset, ReadBaseData, 5),
        SLOT(kvd::KvdTransientRigidDisplacementDataset, GetCommand, 10),
        SLOT(kvd::KvdTransientFlexDisplacementDataset, ReadBaseData, 5),
        SLOT(kvd::KvdTransientFlexDisplacementDataset, GetCommand, 10),
        SLOT(kvd::KvdTransientForceMomentDataset, ReadBaseData, 5),
    });
}

// A class that declared a virtual of its own would grow its table past the framework's: its
// first new slot would follow the base's last one, which these classes must not have.
struct ProbeNewSlot final : kvd::KvdTransientSimulation {
    using kvd::KvdTransientSimulation::KvdTransientSimulation;
    virtual int NextSlot() { return 0; }
};

TEST(SlotOrder, PlugInClassesAddNoVirtualOperations) { EXPECT_EQ(Slot(&ProbeNewSlot::NextSlot), 20); }

}  // namespace
