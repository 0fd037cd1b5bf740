// Findings of kvd check and the refusals kvd info explains, made from what the reader reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "file/KvdFile.h"
#include "file/ReadReport.h"

namespace kvdtool {

// A defect at one place of the file, as kvd check reports it.
struct Fault {
    std::string code;
    std::uint64_t offset = 0;
    std::string expected;
    std::string found;
    std::string message;
    // The index entry the defect is in, when it is in one; its time is the entry's.
    std::optional<std::uint64_t> step;
    float time = 0.0f;
};

// Why the reader refused to open the file, from the header or catalogue stop of its report.
Fault RefusalFault(const kvd::OpenReport& report);

// Where and why the time-step index of an accepted file ended before the announced steps, or the bytes
// after its last record; nothing when the index and the file end together.
std::optional<Fault> IndexEndFault(const kvd::KvdFile& file, const kvd::OpenReport& report);

}  // namespace kvdtool
