// Host passes whose cost must grow with the file and no faster: each shaped file beside the file it
// is compared with.
//   lookup_sorted/N, lookup_unsorted/N: N steps of one rigid part; unsorted swaps two times.
//   modal_many/N: N flexible bodies over 100 steps, every body's modal values asked at every step.
//   empty_blocks/N: one rigid part beside N decoded blocks without members, 20,000 steps.
#include "bench/ScalingBench.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "FlxInterfaceSimulation.h"
#include "bench/BenchFiles.h"
#include "entry/ReaderEntry.h"
#include "rxDataType.h"
#include "rxFileCacheClearer.h"
#include "rxOrientationDataSet.h"
#include "rxResult.h"
#include "rxSubcase.h"
#include "tools/writer/KvdWriter.h"

namespace kvdbench {
namespace {

using kvdwriter::BlockContent;
using kvdwriter::FileContent;

// Writes result files of chosen shapes and times a pass over them that works as a host would.
// Lookup, ModalMany and EmptyBlocks build their file through Written and hand its path to
// HostPass, so building stays outside the timed loop. HostPass opens the result afresh in each
// iteration. The ids and value layout written here must agree with what HostPass later asks for.
std::vector<std::string> Pose() { return {"x", "y", "z", "e0", "e1", "e2", "e3"}; }

std::string Written(const std::string& name, const FileContent& content) {
    const std::string path = DataFolder() + "/" + name;
    std::filesystem::create_directories(DataFolder());
    kvdwriter::WriteFile(path, kvdwriter::Build(content));
    return path;
}

std::string StepsFile(int steps, bool swapped) {
    FileContent content;
    // One component and one member make a single value per step, so the number of steps dominates
    // the file and not the values.
    content.blocks = {{-10000, "Parts", {"x"}, {{"P1", 1}}}};
    for (int k = 0; k < steps; ++k) {
        content.steps.push_back({0.001f * static_cast<float>(k), {static_cast<float>(k)}});
    }
    if (swapped) {
        // One neighbouring pair out of order is enough to make the times unsorted. With 20,000
        // steps, steps 10,000 and 10,001 trade their times of about 10.000 and 10.001, while their
        // values stay put.
        std::swap(content.steps[static_cast<std::size_t>(steps / 2)].time,
                  content.steps[static_cast<std::size_t>(steps / 2 + 1)].time);
    }
    return Written("lookup-" + std::to_string(steps) + (swapped ? "-swapped" : "") + ".Kvd", content);
}

std::string FlexibleBodiesFile(int bodies) {
    FileContent content;
    std::vector<std::string> components = Pose();
    components.push_back("q/1");
    for (int b = 0; b < bodies; ++b) {
        // The type code lies in the flexible-body range, and the ids run from 1000 without gaps,
        // as ModalMany asks for them.
        content.blocks.push_back({-9000, "Body", components, {{"Root", 1000 + b}}});
    }
    for (int k = 0; k < 100; ++k) {
        std::vector<float> values;
        for (int b = 0; b < bodies; ++b) {
            // Eight values per body in component order: x, y, z, then e0 = 1 with e1 to e3 zero,
            // then q/1, which grows by 0.01 per step. 2,000 bodies give 16,000 values a step.
            values.insert(values.end(), {0, 0, 0, 1, 0, 0, 0, 0.01f * static_cast<float>(k)});
        }
        content.steps.push_back({0.01f * static_cast<float>(k), std::move(values)});
    }
    return Written("modal-" + std::to_string(bodies) + ".Kvd", content);
}

std::string EmptyBlocksFile(int empty) {
    FileContent content;
    for (int b = 0; b < empty; ++b) {
        // Seven components times no members add no values, so a step's data stays at seven floats
        // however many of these blocks there are.
        content.blocks.push_back({-20000, "E", Pose(), {}});
    }
    // The rigid block comes last, so a search for it from the front passes all the empty blocks.
    content.blocks.push_back({-10000, "Parts", Pose(), {{"P1", 1}}});
    for (int k = 0; k < 20000; ++k) {
        content.steps.push_back({0.001f * static_cast<float>(k), {static_cast<float>(k), 0, 0, 1, 0, 0, 0}});
    }
    return Written("empty-" + std::to_string(empty) + ".Kvd", content);
}

// One pass as a host animates: per simulation the rigid and flexible displacement data sets and,
// with modal ids, those bodies' modal values. The open and the release are not timed.
void HostPass(benchmark::State& state, const std::string& path, const std::vector<int>& modalIds) {
    std::int64_t answers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rxResult* result = kvd::OpenResultFile(path.c_str(), nullptr);
        rxSubcase* subcase = result->GetSubcase(0);
        rxDataType* displacement = subcase->GetDataTypes().front();
        state.ResumeTiming();
        std::vector<float> values;
        const int simulations = subcase->GetNumSimulations();
        for (int i = 0; i < simulations; ++i) {
            auto* simulation = static_cast<FlxInterfaceSimulation*>(subcase->GetSimulation(i));
            for (const char* pool : {"Rigid Parts", "Flexible Parts"}) {
                rxDataSet* dataSet = simulation->GetDataSet(displacement, pool);
                // Adding up the record counts uses what the call returned, and the sum shows
                // whether two runs did the same work.
                answers += static_cast<std::int64_t>(static_cast<rxOrientationDataSet*>(dataSet)->GetRecords().size());
                dataSet->Release();
            }
            for (const int id : modalIds) {
                answers += simulation->GetModalValues(id, values) ? 1 : 0;
            }
        }
        state.PauseTiming();
        result->Release();
        rxFileCacheClearer::GetInstance()->ClearFileNames();
        state.ResumeTiming();
    }
    state.counters["answers"] = benchmark::Counter(static_cast<double>(answers), benchmark::Counter::kAvgIterations);
}

void Lookup(benchmark::State& state, int steps, bool swapped) { HostPass(state, StepsFile(steps, swapped), {}); }

void ModalMany(benchmark::State& state, int bodies) {
    std::vector<int> ids;
    for (int b = 0; b < bodies; ++b) {
        ids.push_back(1000 + b);
    }
    HostPass(state, FlexibleBodiesFile(bodies), ids);
    // The inverted rate is the time per body and step: 2,000 bodies count as 198,000 units per
    // iteration. A cost in line with the file keeps it about level as the bodies increase.
    state.counters["per_body_step"] =
        benchmark::Counter(99.0 * bodies, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void EmptyBlocks(benchmark::State& state, int empty) { HostPass(state, EmptyBlocksFile(empty), {}); }

}  // namespace

void RegisterScaling() {
    using benchmark::RegisterBenchmark;
    // Four times the steps: a linear cost grows about fourfold, a quadratic one about sixteenfold.
    for (const int steps : {20000, 80000}) {
        const std::string n = std::to_string(steps);
        RegisterBenchmark(("lookup_sorted/" + n).c_str(), Lookup, steps, false)->Unit(benchmark::kMillisecond);
        RegisterBenchmark(("lookup_unsorted/" + n).c_str(), Lookup, steps, true)->Unit(benchmark::kMillisecond);
    }
    for (const int bodies : {2000, 4000, 8000}) {
        RegisterBenchmark(("modal_many/" + std::to_string(bodies)).c_str(), ModalMany, bodies)
            ->Unit(benchmark::kMillisecond);
    }
    for (const int empty : {0, 20000}) {
        RegisterBenchmark(("empty_blocks/" + std::to_string(empty)).c_str(), EmptyBlocks, empty)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace kvdbench
