// libFuzzer target: kvd diff's comparison of the input's first file with itself, and of its two files
// either way round.
#include <cstddef>
#include <cstdint>

#include "fuzz/DriveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvdfuzz::FailOnFaults(kvdfuzz::DriveInput(data, size, kvdfuzz::Target::Compare));
    return 0;
}
