// The check after a piece of work: the file's size against the index, and the stream's read errors.
#include "contents/ReadFailure.h"

#include <cstring>

namespace kvdtool {

void ThrowIfChanged(const kvd::KvdFile& file) {
    if (const int error = file.stream.ReadError(); error != 0) {
        throw ReadFailure(std::strerror(error));
    }
    const bool shrank = !file.timeSteps.empty() &&
                        file.stream.Size() < kvd::SaturatingAdd(file.timeSteps.back().position, file.FrameBytes());
    if (shrank || file.stream.ModifiedSinceOpen()) {
        throw ReadFailure("changed while it was read");
    }
}

}  // namespace kvdtool
