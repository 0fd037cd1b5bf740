// libFuzzer target: the header probe alone, over a file holding the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/DriveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvdfuzz::FailOnFaults(kvdfuzz::DriveInput(data, size, kvdfuzz::Target::Probe));
    return 0;
}
