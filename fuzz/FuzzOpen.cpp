// libFuzzer target: probe, full open, every frame, every simulation's data sets and modal queries, release.
#include <cstddef>
#include <cstdint>

#include "fuzz/DriveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvdfuzz::FailOnFaults(kvdfuzz::DriveInput(data, size, kvdfuzz::Target::Open));
    return 0;
}
