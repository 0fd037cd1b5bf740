// Memory runs out at each allocation of each call the host makes in turn: every call answers its
// failure value (false, null, 0) instead of throwing, nothing is left allocated once the host has
// released what it holds, and the session reads correctly afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FlxInterfaceSimulation.h"
#include "entry/ReaderEntry.h"
#include "rxDataSet.h"
#include "rxDataType.h"
#include "rxFileCacheClearer.h"
#include "rxOrientationDataSet.h"
#include "rxResult.h"
#include "rxSubcase.h"
#include "tests/contained/FailingHeap.h"
#include "tools/writer/KvdWriter.h"

namespace {

using kvdwriter::FileContent;
using kvdwriter::TempFile;

std::vector<std::string> Pose() { return {"x", "y", "z", "e0", "e1", "e2", "e3"}; }

// A rigid part, a flexible body with modes and marker forces, over three steps.
FileContent Mechanism(kvdwriter::Endian endian) {
    FileContent content;
    content.endian = endian;
    std::vector<std::string> flexible = Pose();
    flexible.insert(flexible.end(), {"q/1", "q/2"});
    content.blocks = {{-10000, "Parts", Pose(), {{"P1", 1}, {"P2", 2}}},
                      {-9000, "Rod", flexible, {{"R1", 12}}},
                      {5, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz"}, {{"M1", 3}}}};
    for (int k = 0; k < 3; ++k) {
        const auto t = static_cast<float>(k);
        content.steps.push_back({0.5f * t, {t, 0, 0, 1, 0, 0, 0, 0,        t,        0, 1, 0, 0, 0,  //
                                            0, 0, t, 1, 0, 0, 0, 0.1f * t, 0.2f * t,                 //
                                            t, t, t, t, t, t}});
    }
    return content;
}

// One session as the host holds it: the result, its subcase, the first simulation and the
// displacement data type, all made while memory lasts.
struct Session {
    explicit Session(const std::string& path) {
        result = kvd::OpenResultFile(path.c_str(), nullptr);
        subcase = result->ReadSubcase(0);
        subcase->ReadDataTypes();
        displacement = subcase->GetDataTypes().at(0);
        simulation = static_cast<FlxInterfaceSimulation*>(subcase->ReadSimulation(0));
    }
    ~Session() {
        subcase->Release();
        result->Release();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    rxResult* result = nullptr;
    rxSubcase* subcase = nullptr;
    rxDataType* displacement = nullptr;
    FlxInterfaceSimulation* simulation = nullptr;
};

struct Entry {
    const char* what;
    // Makes the call with memory running out after `allocations` more; answers whether the call
    // gave its failure value. Whatever the call made is released before it returns.
    std::function<bool(const std::string& path, std::size_t allocations)> call;
};

// The call, armed to fail; the heap is checked once everything is released.
template <typename Work>
auto Armed(std::size_t allocations, Work&& work) {
    failingheap::FailAfter(allocations);
    auto answer = work();
    failingheap::Disarm();
    return answer;
}

bool ReadsBaseData(Session& session, const char* typeName, const char* pool, std::size_t allocations) {
    rxDataType forces("Forces", rxDataType::BindingEntity, -1);
    rxDataType* type = std::string(typeName) == "Displacement" ? session.displacement : &forces;
    rxDataSet* dataSet = session.simulation->ReadDataSet(type, pool);
    const bool read = Armed(allocations, [&] { return dataSet->ReadBaseData(); });
    dataSet->Release();
    return !read;
}

std::vector<Entry> Entries() {
    return {
        {"probe", [](const std::string& path,
                     std::size_t n) { return !Armed(n, [&] { return kvd::ProbeResultFile(path.c_str()); }); }},
        {"open",
         [](const std::string& path, std::size_t n) {
             rxResult* result = Armed(n, [&] { return kvd::OpenResultFile(path.c_str(), nullptr); });
             if (result == nullptr) {
                 return true;
             }
             result->Release();
             return false;
         }},
        {"subcase",
         [](const std::string& path, std::size_t n) {
             rxResult* result = kvd::OpenResultFile(path.c_str(), nullptr);
             rxSubcase* subcase = Armed(n, [&] { return result->ReadSubcase(0); });
             const bool failed = subcase == nullptr;
             if (!failed) {
                 subcase->Release();
             }
             result->Release();
             return failed;
         }},
        {"data types",
         [](const std::string& path, std::size_t n) {
             rxResult* result = kvd::OpenResultFile(path.c_str(), nullptr);
             rxSubcase* subcase = result->ReadSubcase(0);
             const int types = Armed(n, [&] { return subcase->ReadDataTypes(); });
             subcase->Release();
             result->Release();
             return types == 0;
         }},
        {"simulation",
         [](const std::string& path, std::size_t n) {
             rxResult* result = kvd::OpenResultFile(path.c_str(), nullptr);
             rxSubcase* subcase = result->ReadSubcase(0);
             rxSimulation* simulation = Armed(n, [&] { return subcase->ReadSimulation(1); });
             subcase->Release();
             result->Release();
             return simulation == nullptr;
         }},
        {"data set",
         [](const std::string& path, std::size_t n) {
             const Session session(path);
             rxDataSet* dataSet =
                 Armed(n, [&] { return session.simulation->ReadDataSet(session.displacement, "Rigid Parts"); });
             if (dataSet == nullptr) {
                 return true;
             }
             dataSet->Release();
             return false;
         }},
        {"rigid parts",
         [](const std::string& path, std::size_t n) {
             Session session(path);
             return ReadsBaseData(session, "Displacement", "Rigid Parts", n);
         }},
        {"flexible parts",
         [](const std::string& path, std::size_t n) {
             Session session(path);
             return ReadsBaseData(session, "Displacement", "Flexible Parts", n);
         }},
        {"forces",
         [](const std::string& path, std::size_t n) {
             Session session(path);
             return ReadsBaseData(session, "Forces", "Marker Force", n);
         }},
        {"modal values",
         [](const std::string& path, std::size_t n) {
             const Session session(path);
             std::vector<float> values;
             return !Armed(n, [&] { return session.simulation->GetModalValues(12, values); });
         }},
        {"modal indices",
         [](const std::string& path, std::size_t n) {
             const Session session(path);
             std::vector<std::int64_t> indices;
             return !Armed(n, [&] { return session.simulation->GetModalIndices(12, indices); });
         }},
    };
}

class ContainedTest : public ::testing::TestWithParam<kvdwriter::Endian> {
protected:
    void SetUp() override { rxFileCacheClearer::SetAvailable(false); }
    void TearDown() override { rxFileCacheClearer::SetAvailable(true); }
};

TEST_P(ContainedTest, EveryAllocationOfEveryCallMayFail) {
    const TempFile file(Mechanism(GetParam()));
    for (const Entry& entry : Entries()) {
        SCOPED_TRACE(entry.what);
        std::size_t refusals = 0;
        std::size_t n = 0;
        for (;; ++n) {
            const std::size_t before = failingheap::LiveBlocks();
            bool failed = false;
            EXPECT_NO_THROW(failed = entry.call(file.Path(), n)) << "allocation " << n;
            const bool refused = failingheap::Refused();
            EXPECT_EQ(failingheap::LiveBlocks(), before) << "allocation " << n << " left blocks behind";
            if (!refused) {
                EXPECT_FALSE(failed) << "the call succeeds when memory lasts";
                break;
            }
            refusals += failed;
            ASSERT_LT(n, 10000u);
        }
        // A call that allocates nothing from the program's heap has nothing to refuse; one that does
        // fails for want of memory. Not every refusal has to show: a sort that gets no scratch memory
        // sorts in place.
        EXPECT_EQ(refusals > 0, n > 0) << "memory running out inside the call shows in its answer";
    }
}

// After a read that ran out of memory midway, the next read of the same session is whole: a slot
// the failed read left behind is never taken for a decoded step.
TEST_P(ContainedTest, ASessionReadsCorrectlyAfterAFailedRead) {
    const TempFile file(Mechanism(GetParam()));
    for (std::size_t n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        Session session(file.Path());
        ReadsBaseData(session, "Displacement", "Rigid Parts", n);
        auto* rigid =
            static_cast<rxOrientationDataSet*>(session.simulation->ReadDataSet(session.displacement, "Rigid Parts"));
        ASSERT_TRUE(rigid->ReadBaseData());
        ASSERT_EQ(rigid->GetRecords().size(), 2u);
        EXPECT_FLOAT_EQ(rigid->GetRecords()[0].value.translation[0], 1.0f);
        EXPECT_FLOAT_EQ(rigid->GetRecords()[1].value.translation[1], 1.0f);
        rigid->Release();
        std::vector<float> values;
        ASSERT_TRUE(session.simulation->GetModalValues(12, values));
        EXPECT_EQ(values, (std::vector<float>{0.1f, 0.2f}));
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ContainedTest,
                         ::testing::Values(kvdwriter::Endian::Little, kvdwriter::Endian::Big),
                         [](const auto& info) { return info.param == kvdwriter::Endian::Little ? "Little" : "Big"; });

}  // namespace
