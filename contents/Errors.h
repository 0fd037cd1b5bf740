// The one error reporter, and what the reader's stream tells of a path it could not open.
#pragma once

#include <string>
#include <string_view>

#include "file/KvdFile.h"

namespace kvdtool {

// The one error reporter: "kvd COMMAND: FILE: MESSAGE" on standard error (without COMMAND or FILE when
// empty).
void ReportError(std::string_view command, std::string_view file, std::string_view message);

// What keeps a path from being read, as the reader's stream found it: "is a directory", "is a FIFO",
// the system's message for a file that is missing or not readable.
std::string UnopenedText(const kvd::KvdStream& stream);

// True when the reader opened and accepted the file; otherwise reports why.
bool ReadableOrReported(std::string_view command, const kvd::KvdFile& file);

}  // namespace kvdtool
