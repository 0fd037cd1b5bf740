// What stops a command that reads a file while it changes under it: the file shrank below the steps
// the index holds, or a read failed. The reader itself reads such bytes as 0.0, as the host expects;
// a tool that writes them out stops instead.
#pragma once

#include <stdexcept>
#include <string>

#include "file/KvdFile.h"

namespace kvdtool {

// Its what() is the message after "kvd COMMAND: FILE: ".
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ReadFailure when a read of the file failed (the system's reason), or the file was written to
// since it was opened or no longer holds every step of its index ("changed while it was read"). Called after a piece of work has read what it
// needs, so a piece that passes was read from the whole file.
void ThrowIfChanged(const kvd::KvdFile& file);

}  // namespace kvdtool
