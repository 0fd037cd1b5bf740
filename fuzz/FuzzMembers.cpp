// libFuzzer target: every decoded member through the member reader, the sequential walk in parts and
// each id's host values as kvd export --body reads them, all against the frame reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/DriveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvdfuzz::FailOnFaults(kvdfuzz::DriveInput(data, size, kvdfuzz::Target::Members));
    return 0;
}
