// Every defect of a file that changes what the host shows, each with its byte offset. What the file holds
// comes from the reader: its report of the header, the catalogue and the index walk, and its decoded frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "contents/Fault.h"
#include "file/KvdFile.h"
#include "file/ReadReport.h"

namespace kvdtool {

struct CheckSettings {
    std::uint64_t maxPerCode = 20;  // findings kept of each code; 0 keeps all (all are counted)
    float unitTolerance = 1e-3f;    // how far the length of Euler parameters may be from 1
    unsigned threads = 0;           // 0: the processors this process may run on
    // Told how many of the steps' values are checked, of how many, as the walk goes.
    std::function<void(std::size_t checked, std::size_t steps)> progress;
};

// How far the check reached: a file that cannot be opened, is no Kvd file or is refused holds the finding
// that says why (and, refused, the probe's), no more.
enum class CheckReach : std::uint8_t { Unopened, NotKvd, Refused, Whole };

struct FileCheck {
    Findings findings;
    CheckReach reach = CheckReach::Whole;
};

// The findings of the file, opened with report (kvd::KvdFile(path, false, &report)). Pieces of the steps
// are checked on workers and their findings taken in file order, so the answer is the same for any number.
// Throws ReadFailure (contents/ReadFailure.h) when the file changed while it was read.
FileCheck CheckFile(kvd::KvdFile& file, const kvd::OpenReport& report, const CheckSettings& settings);

}  // namespace kvdtool
