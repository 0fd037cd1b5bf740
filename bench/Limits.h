// What the machine needs at least for the plug-in's work: the record walk and the read of one frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "file/TimeStepEntry.h"

namespace kvdbench {

// Opens the file and walks its records as any index must: the 8 bytes of time and step number per
// record, through an own 256 KiB window, or for records of 16 KiB and more with one 8-byte read per
// record (its step number and the next record's time). Keeps an entry per record in entries, which
// it allocates anew, as an open would; answers the number of records walked.
std::size_t WalkRecords(const BenchFile& file, std::vector<kvd::TimeStepEntry>& entries);

// Reads the whole file front to back in 1 MiB calls, as a copy of it would; answers the bytes read.
std::uint64_t ReadWhole(const std::string& path);

// Writes the file's dirty pages out, then drops all its pages from the page cache, so that the next
// reads of it come from the disk (or whatever caches the disk below the system).
void DropPages(const std::string& path);

// An open descriptor for the limit reads, closed with the object.
class Descriptor {
public:
    explicit Descriptor(const std::string& path);
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return descriptor; }

private:
    int descriptor;
};

}  // namespace kvdbench
