// Faults of a file with their offsets, as kvd check lists them and kvd info explains a refusal, made from
// what the reader reports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Every finding is counted; the first few of each code are kept, so a file with a defect in every step
// still costs bounded memory and output.
class Findings {
public:
    // maxPerCode 0 keeps every finding.
    explicit Findings(std::uint64_t maxPerCode) : maxPerCode(maxPerCode) {}

    void Add(Fault fault);
    // The findings of a later piece of the file, as if they had been added here one by one.
    void Append(const Findings& later);
    // The kept findings by offset; findings at one offset keep the order they were found in.
    std::vector<Fault> Listed() const;
    std::uint64_t Total() const { return total; }
    const std::map<std::string, std::uint64_t>& Counts() const { return counts; }

private:
    std::uint64_t maxPerCode;
    std::vector<Fault> kept;
    std::map<std::string, std::uint64_t> counts;
    std::uint64_t total = 0;
};

// Why the reader refused to open the file, from the header or catalogue stop of its report.
Fault RefusalFault(const kvd::OpenReport& report);

// Where and why the time-step index of an accepted file ended before the announced steps, or the bytes
// after its last record; nothing when the index and the file end together.
std::optional<Fault> IndexEndFault(const kvd::KvdFile& file, const kvd::OpenReport& report);

}  // namespace kvdtool
