// kvd_bench: each cost of the plug-in measured beside the machine's limit for it, on the same file.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/Limits.h"
#include "bench/ScalingBench.h"
#include "entry/ReaderEntry.h"
#include "file/ByteOrder.h"
#include "file/KvdFile.h"
#include "math/RelativeDisplacement.h"
#include "records/BodyReads.h"
#include "records/HostBodies.h"
#include "rxDataType.h"
#include "rxFileCacheClearer.h"
#include "rxOrientationDataSet.h"
#include "rxResult.h"
#include "rxSimulation.h"
#include "rxSubcase.h"

namespace kvdbench {
namespace {

using kvdwriter::Endian;

constexpr std::uint64_t kOpenFrameBytes[] = {28, 1024, 2748, 30280, 65536, 1048576};

Endian Native() { return std::endian::native == std::endian::little ? Endian::Little : Endian::Big; }
Endian Swapped() { return Native() == Endian::Little ? Endian::Big : Endian::Little; }

// The host's file-cache clearer keeps every closed path; a long run of opens would grow it.
void ForgetClosedFiles() {
    rxFileCacheClearer* clearer = rxFileCacheClearer::GetInstance();
    if (clearer != nullptr && clearer->FileNames().size() > 4096) {
        clearer->ClearFileNames();
    }
}

// Bytes of the process's heap that are handed out at the moment.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Every step once, in an order that defeats the cache and the read-ahead alike; the same for the
// plug-in and its limit.
std::vector<std::size_t> RandomOrder(std::size_t count) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::mt19937_64 random(0x6b7664);
    std::shuffle(order.begin(), order.end(), random);
    return order;
}

bool OpenedWhole(benchmark::State& state, const kvd::KvdFile& file, const BenchFile& bench) {
    if (!file.valid || file.timeSteps.size() != static_cast<std::size_t>(bench.steps)) {
        state.SkipWithError("the generated file did not open with all its steps");
        return false;
    }
    return true;
}

void Open(benchmark::State& state, std::uint64_t frameBytes) {
    const BenchFile& bench = WalkFile(frameBytes);
    for (auto _ : state) {
        const kvd::KvdFile file(bench.path, false);
        if (!OpenedWhole(state, file, bench)) {
            break;
        }
        benchmark::DoNotOptimize(file.timeSteps.data());
        ForgetClosedFiles();
    }
    state.counters["records"] = bench.steps;
}

void OpenLimit(benchmark::State& state, std::uint64_t frameBytes) {
    const BenchFile& bench = WalkFile(frameBytes);
    std::vector<kvd::TimeStepEntry> entries;
    for (auto _ : state) {
        if (WalkRecords(bench, entries) != static_cast<std::size_t>(bench.steps)) {
            state.SkipWithError("the limit walk did not reach every record");
            break;
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["records"] = bench.steps;
}

void FrameMiss(benchmark::State& state, Model model, Endian endian) {
    const BenchFile& bench = ModelFile(model, endian);
    kvd::KvdFile file(bench.path, false);
    if (!OpenedWhole(state, file, bench)) {
        return;
    }
    const std::vector<std::size_t> order = RandomOrder(file.timeSteps.size());
    std::size_t next = 0;
    const std::uint64_t readsBefore = file.stream.ReadCalls();
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.ReadFrame(file.timeSteps[order[next]]));
        next = next + 1 == order.size() ? 0 : next + 1;
    }
    state.counters["reads_per_frame"] = benchmark::Counter(static_cast<double>(file.stream.ReadCalls() - readsBefore),
                                                           benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.frameBytes));
}

void FrameLimit(benchmark::State& state, Model model) {
    const BenchFile& bench = ModelFile(model, Native());
    const kvd::KvdFile file(bench.path, false);
    if (!OpenedWhole(state, file, bench)) {
        return;
    }
    const Descriptor descriptor(bench.path);
    const std::vector<std::size_t> order = RandomOrder(file.timeSteps.size());
    std::vector<unsigned char> values(bench.frameBytes);
    std::size_t next = 0;
    for (auto _ : state) {
        const ssize_t got = pread(descriptor.Get(), values.data(), values.size(),
                                  static_cast<off_t>(file.timeSteps[order[next]].position));
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
        next = next + 1 == order.size() ? 0 : next + 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.frameBytes));
}

void FrameHit(benchmark::State& state, Model model) {
    const BenchFile& bench = ModelFile(model, Native());
    kvd::KvdFile file(bench.path, false);
    if (!OpenedWhole(state, file, bench)) {
        return;
    }
    const kvd::TimeStepEntry& entry = file.timeSteps[1];
    file.ReadFrame(entry);
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.ReadFrame(entry));
    }
}

// One rigid part's whole history through the member reader, as one body's export and plot read it.
void MemberHistory(benchmark::State& state, Model model, Endian endian) {
    const BenchFile& bench = ModelFile(model, endian);
    kvd::KvdFile file(bench.path, false);
    if (!OpenedWhole(state, file, bench)) {
        return;
    }
    const kvd::HostBody body = kvd::HostBodyAt(file.Plan(), file.entities[0].members.size() / 2);
    if (body.block != 0 || body.flexible) {
        state.SkipWithError("the middle body is not a rigid part of the first block");
        return;
    }
    kvd::BodyReads reads(file);
    std::vector<std::size_t> entries(file.timeSteps.size());
    std::iota(entries.begin(), entries.end(), std::size_t{0});
    std::vector<kvd::MemberValues> values;
    for (auto _ : state) {
        reads.Read({&body, 1}, entries, values);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.counters["steps"] = bench.steps;
}

// Every frame of the file in order through the sequential walk, in the pieces kvd check reads.
void ReadFramesWalk(benchmark::State& state, Model model, Endian endian) {
    const BenchFile& bench = ModelFile(model, endian);
    kvd::KvdFile file(bench.path, false);
    if (!OpenedWhole(state, file, bench)) {
        return;
    }
    kvd::FrameRecord frame;
    std::size_t visited = 0;
    for (auto _ : state) {
        file.ReadFrames(0, file.timeSteps.size(), 1024 * 1024, frame,
                        [&visited](std::size_t, const kvd::FrameRecord& decoded) {
                            benchmark::DoNotOptimize(&decoded);
                            ++visited;
                        });
    }
    if (visited != static_cast<std::size_t>(state.iterations()) * file.timeSteps.size()) {
        state.SkipWithError("the walk did not visit every step");
        return;
    }
    state.counters["steps"] = bench.steps;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.frameBytes * bench.steps));
}

// Unit Euler parameters of random rotations and positions of the size of a model, so that neither
// the identity shortcuts nor the gimbal branch dominate. The 4,096 pairs are more than the branch
// predictor learns by heart, as with the bodies of a model; a few hundred would be learnt and flatter.
std::vector<kvd::Pose> GenericPoses(std::size_t count) {
    std::mt19937 random(0x706f7365);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> place(-2.0f, 2.0f);
    std::vector<kvd::Pose> poses(count);
    for (kvd::Pose& pose : poses) {
        float e[4] = {normal(random), normal(random), normal(random), normal(random)};
        const float length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
        pose = kvd::Pose{place(random), place(random), place(random), e[0] / length,
                         e[1] / length, e[2] / length, e[3] / length};
    }
    return poses;
}

void RelativeDisplacementCall(benchmark::State& state) {
    const std::vector<kvd::Pose> poses = GenericPoses(4097);
    rxOrientation record{};
    std::size_t next = 0;
    for (auto _ : state) {
        kvd::RelativeDisplacement(poses[next], poses[next + 1], record);
        benchmark::DoNotOptimize(record);
        next = next + 2 >= poses.size() ? 0 : next + 1;
    }
}

// One animation pass as the host makes it: every simulation in order, its rigid and its flexible
// displacement data set through the framework, each released after use. Answers the records handed over.
std::int64_t AnimationPass(rxSubcase* subcase) {
    rxDataType* displacement = subcase->GetDataTypes().front();
    std::int64_t handed = 0;
    const int simulations = subcase->GetNumSimulations();
    for (int i = 0; i < simulations; ++i) {
        rxSimulation* simulation = subcase->GetSimulation(i);
        for (const char* pool : {"Rigid Parts", "Flexible Parts"}) {
            rxDataSet* dataSet = simulation->GetDataSet(displacement, pool);
            handed += static_cast<std::int64_t>(static_cast<rxOrientationDataSet*>(dataSet)->GetRecords().size());
            dataSet->Release();
        }
    }
    return handed;
}

std::int64_t BodySteps(const BenchFile& bench) {
    return static_cast<std::int64_t>(bench.steps - 1) * static_cast<std::int64_t>(bench.bodies);
}

// The open and the release of the result are left out of the time.
void Animate(benchmark::State& state, Model model) {
    const BenchFile& bench = ModelFile(model, Native());
    const std::int64_t bodySteps = BodySteps(bench);
    std::int64_t handed = 0;
    std::size_t heapBefore = 0;
    std::size_t heapOpened = 0;
    std::size_t heapPassed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        heapBefore = HeapInUse();
        rxResult* result = kvd::OpenResultFile(bench.path.c_str(), nullptr);
        rxSubcase* subcase = result->GetSubcase(0);
        heapOpened = HeapInUse();
        state.ResumeTiming();
        handed += AnimationPass(subcase);
        state.PauseTiming();
        heapPassed = HeapInUse();
        result->Release();
        ForgetClosedFiles();
        state.ResumeTiming();
    }
    if (handed != bodySteps * state.iterations()) {
        state.SkipWithError("the pass did not hand over one record per body and step");
        return;
    }
    state.counters["steps"] = bench.steps - 1;
    state.counters["body_steps"] = static_cast<double>(bodySteps);
    state.counters["per_body_step"] = benchmark::Counter(
        static_cast<double>(bodySteps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Heap held by the open result (catalogue, index, subcase) and, after the pass, also by the cached
    // frames, the frame buffer and the framework's table of every simulation made.
    state.counters["heap_open_kib"] = static_cast<double>(heapOpened - heapBefore) / 1024.0;
    state.counters["heap_pass_kib"] = static_cast<double>(heapPassed - heapBefore) / 1024.0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The figures of a file that is not in the page cache: each iteration first drops the file's pages,
// untimed, then times the work alone. The open is the host's: the probe, then the full open.
void OpenCold(benchmark::State& state, Model model) {
    const BenchFile& bench = ModelFile(model, Native());
    for (auto _ : state) {
        DropPages(bench.path);
        const auto start = std::chrono::steady_clock::now();
        if (!kvd::ProbeResultFile(bench.path.c_str())) {
            state.SkipWithError("the probe refused the generated file");
            break;
        }
        {
            const kvd::KvdFile file(bench.path, false);
            if (!OpenedWhole(state, file, bench)) {
                break;
            }
            benchmark::DoNotOptimize(file.timeSteps.data());
        }
        state.SetIterationTime(SecondsSince(start));
        ForgetClosedFiles();
    }
    state.counters["records"] = bench.steps;
}

void ReadCold(benchmark::State& state, Model model) {
    const BenchFile& bench = ModelFile(model, Native());
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        DropPages(bench.path);
        const auto start = std::chrono::steady_clock::now();
        bytes = ReadWhole(bench.path);
        state.SetIterationTime(SecondsSince(start));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// The file is opened, then its pages are dropped, so the pass reads every frame from the disk.
void AnimateCold(benchmark::State& state, Model model) {
    const BenchFile& bench = ModelFile(model, Native());
    const std::int64_t bodySteps = BodySteps(bench);
    std::int64_t handed = 0;
    for (auto _ : state) {
        rxResult* result = kvd::OpenResultFile(bench.path.c_str(), nullptr);
        rxSubcase* subcase = result->GetSubcase(0);
        DropPages(bench.path);
        const auto start = std::chrono::steady_clock::now();
        handed += AnimationPass(subcase);
        state.SetIterationTime(SecondsSince(start));
        result->Release();
        ForgetClosedFiles();
    }
    if (handed != bodySteps * state.iterations()) {
        state.SkipWithError("the pass did not hand over one record per body and step");
        return;
    }
    state.counters["steps"] = bench.steps - 1;
    state.counters["body_steps"] = static_cast<double>(bodySteps);
}

// The processor's name as the system tells it (the "model name" of /proc/cpuinfo), or "unknown".
std::string ProcessorName() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        const std::size_t colon = line.find(':');
        if (line.rfind("model name", 0) == 0 && colon != std::string::npos) {
            const std::size_t name = line.find_first_not_of(" \t", colon + 1);
            return name == std::string::npos ? "unknown" : line.substr(name);
        }
    }
    return "unknown";
}

// KVD_BENCH_ITERATIONS fixes the iteration count of every benchmark, so that system calls counted
// from outside divide exactly.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* bench, benchmark::TimeUnit unit) {
    bench->Unit(unit);
    if (const char* fixed = std::getenv("KVD_BENCH_ITERATIONS"); fixed != nullptr && std::atoll(fixed) > 0) {
        bench->Iterations(std::atoll(fixed));
    }
    return bench;
}

void RegisterAll() {
    using benchmark::RegisterBenchmark;
    for (const std::uint64_t frameBytes : kOpenFrameBytes) {
        const std::string size = std::to_string(frameBytes);
        Configure(RegisterBenchmark(("open/" + size).c_str(), Open, frameBytes), benchmark::kMicrosecond);
        Configure(RegisterBenchmark(("open_limit/" + size).c_str(), OpenLimit, frameBytes), benchmark::kMicrosecond);
    }
    for (const Model model : {Model::Small, Model::Large}) {
        const std::string name = ModelName(model);
        Configure(RegisterBenchmark(("frame_miss/" + name + "/native").c_str(), FrameMiss, model, Native()),
                  benchmark::kNanosecond);
        Configure(RegisterBenchmark(("frame_miss/" + name + "/swapped").c_str(), FrameMiss, model, Swapped()),
                  benchmark::kNanosecond);
        Configure(RegisterBenchmark(("frame_limit/" + name).c_str(), FrameLimit, model), benchmark::kNanosecond);
        Configure(RegisterBenchmark(("frame_hit/" + name).c_str(), FrameHit, model), benchmark::kNanosecond);
    }
    for (const Model model : {Model::Small, Model::Large}) {
        const std::string name = ModelName(model);
        for (const bool swapped : {false, true}) {
            const std::string order = swapped ? "/swapped" : "/native";
            const Endian endian = swapped ? Swapped() : Native();
            Configure(RegisterBenchmark(("member_range/" + name + order).c_str(), MemberHistory, model, endian),
                      benchmark::kMicrosecond);
            Configure(RegisterBenchmark(("read_frames/" + name + order).c_str(), ReadFramesWalk, model, endian),
                      benchmark::kMillisecond);
        }
    }
    Configure(RegisterBenchmark("relative_displacement", RelativeDisplacementCall), benchmark::kNanosecond);
    for (const Model model : {Model::Small, Model::Large}) {
        Configure(RegisterBenchmark(("animate/" + std::string(ModelName(model))).c_str(), Animate, model),
                  benchmark::kMillisecond);
    }
    for (const Model model : {Model::Small, Model::Large}) {
        const std::string name = ModelName(model);
        Configure(RegisterBenchmark(("read_cold/" + name).c_str(), ReadCold, model), benchmark::kMillisecond)
            ->UseManualTime();
        Configure(RegisterBenchmark(("open_cold/" + name).c_str(), OpenCold, model), benchmark::kMillisecond)
            ->UseManualTime();
        Configure(RegisterBenchmark(("animate_cold/" + name).c_str(), AnimateCold, model), benchmark::kMillisecond)
            ->UseManualTime();
    }
}

}  // namespace
}  // namespace kvdbench

int main(int argc, char** argv) {
    // Freed memory stays with the process and blocks up to 32 MiB come from the heap, so each open
    // and each walk meets memory already in use instead of whatever the allocator last gave back to
    // the system: the same for the plug-in and its limits, and the same from run to run.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    // Which processor the figures come from and how it reads words in the other byte order.
    benchmark::AddCustomContext("cpu_model", kvdbench::ProcessorName());
    benchmark::AddCustomContext("swapped_decode", kvd::SwappedWordsName());
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    kvdbench::RegisterAll();
    kvdbench::RegisterScaling();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
