// Shared by the catalogue tests: the catalogue and index as plain values, the counts section's field
// offsets, opening under the allocation watch, and the bytes this process has read.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "tools/heapmeter/HeapMeter.h"
#include "tools/writer/KvdWriter.h"

namespace kvdtest {

struct ExpectedMember {
    std::string name;
    std::int32_t id = 0;
    bool operator==(const ExpectedMember&) const = default;
};

struct ExpectedBlock {
    std::int32_t typeCode = 0;
    std::string name;
    std::vector<std::string> components;
    std::vector<ExpectedMember> members;
    bool operator==(const ExpectedBlock&) const = default;
};

std::vector<ExpectedBlock> CatalogueOf(const std::vector<kvd::EntityRecord>& entities);
void PrintTo(const ExpectedBlock& block, std::ostream* out);

// Times compare by their bits, so NaN entries can be expected too.
struct ExpectedEntry {
    float time = 0.0f;
    std::int32_t stepNumber = 0;
    std::uint64_t position = 0;
    bool operator==(const ExpectedEntry& other) const;
};

std::vector<ExpectedEntry> IndexOf(const std::vector<kvd::TimeStepEntry>& timeSteps);
void PrintTo(const ExpectedEntry& entry, std::ostream* out);

// Offsets of one block's fields in the counts section.
struct BlockOffsets {
    std::size_t typeCode = 0;
    std::size_t nameLength = 0;
    std::size_t componentCount = 0;
    std::vector<std::size_t> componentLengths;
    std::size_t memberCount = 0;
    std::vector<std::size_t> memberLengths;
    std::vector<std::size_t> memberIds;
};

std::vector<BlockOffsets> CountsLayout(const std::vector<kvdwriter::BlockContent>& blocks);
// Offset of the first time-step record, right after the last name.
std::size_t CatalogueEnd(const std::vector<kvdwriter::BlockContent>& blocks);
// Where the data block of record k starts in a file of these blocks.
std::uint64_t DataPosition(const std::vector<kvdwriter::BlockContent>& blocks, std::uint64_t k);

// Overwrites the 4-byte number at offset, in the file's byte order.
void PatchWord(std::vector<unsigned char>& bytes, std::size_t offset, std::int32_t value, kvdwriter::Endian endian);

struct OpenOutcome {
    bool threw = false;
    std::string what;
    kvdheap::HeapPeaks peaks;
};

// Constructs file in full mode from path while the allocation watch runs; an exception is caught and reported.
OpenOutcome OpenWatched(const std::string& path, std::optional<kvd::KvdFile>& file);

// The most a file of fileSize bytes may make the reader hold while it opens, as one block or in total:
// 64 bytes per file byte (every block, component and member the counts section announces is backed by
// 16, 4 or 8 file bytes and costs the catalogue at most 9 heap bytes per such byte, the frame plan a few
// more), plus 1 MiB for the reader's 256 KiB read window.
std::size_t AllocationBound(std::uint64_t fileSize);

// Bytes this process has read from files since the meter was made, as the kernel counts them
// (/proc/self/io); unavailable where the system does not tell.
class ReadMeter {
public:
    ReadMeter();
    bool Available() const { return start.has_value(); }
    std::uint64_t BytesSinceStart() const;

private:
    std::optional<std::uint64_t> start;
    std::uint64_t ownRead = 0;
};

}  // namespace kvdtest
