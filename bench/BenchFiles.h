// The generated result files the benchmarks read: two models in both byte orders and bare walk files.
#pragma once

#include <cstdint>
#include <string>

#include "tools/writer/KvdWriter.h"

namespace kvdbench {

enum class Model { Small, Large };

// One generated file and the layout facts the limit measurements need without parsing it.
struct BenchFile {
    std::string path;
    std::uint64_t recordsStart = 0;  // offset of the first time-step record
    std::uint64_t frameBytes = 0;    // D, the size of one step's data block
    std::int32_t steps = 0;
    std::size_t bodies = 0;  // rigid parts plus flexible bodies per step; 0 for walk files
};

// The model's file, written on first use.
//   large: 500 rigid parts x 13 components, 10 flexible bodies x (7 + 100), 20,000 steps, D = 30,280
//   small:  50 rigid parts x 13 components,  1 flexible body  x (7 + 30),   2,000 steps, D =  2,748
const BenchFile& ModelFile(Model model, kvdwriter::Endian endian);

// A file of one passed-over block whose data blocks are frameBytes long, written on first use. The
// model sizes 2,748 and 30,280 answer the model files in the machine's byte order.
const BenchFile& WalkFile(std::uint64_t frameBytes);

const char* ModelName(Model model);

// The folder the files are written to: KVD_BENCH_DATA when set, else the one under the build folder.
std::string DataFolder();

}  // namespace kvdbench
