// The warning of a file whose time-step index ended before the steps its header announced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "file/KvdFile.h"
#include "file/ReadReport.h"

namespace kvdtool {

// What stopped the index, with the steps found and announced, the finding's code and offset, and "see
// kvd check"; empty when the index holds every announced step.
std::string IndexShortText(const kvd::KvdFile& file, const kvd::OpenReport& report);

// Reports that text as one line "kvd COMMAND: FILE: warning: ..." on standard error, when there is one.
void WarnIfIndexShort(std::string_view command, const kvd::KvdFile& file, const kvd::OpenReport& report);

}  // namespace kvdtool
