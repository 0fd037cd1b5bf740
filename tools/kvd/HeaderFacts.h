// What the inspection subcommands know of a file beyond what a KvdFile keeps: header values, where
// each catalogue count stands, why the catalogue could not be read and where the index stopped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kvdtool {

// A file opened for positioned reads of its own; it never touches the plug-in's stream or its
// file-cache notice.
class RawFile {
public:
    explicit RawFile(const std::string& path);
    ~RawFile();
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    bool IsOpen() const { return handle != nullptr; }
    std::uint64_t Size() const { return size; }
    // Reads up to count bytes at offset; answers how many the file held.
    std::size_t ReadAt(std::uint64_t offset, void* bytes, std::size_t count);

private:
    std::FILE* handle = nullptr;
    std::uint64_t size = 0;
};

// A defect at one place of the file, as kvd check reports it.
struct Fault {
    std::string code;
    std::uint64_t offset = 0;
    std::string expected;
    std::string found;
    std::string message;
};

struct BlockFacts {
    std::int32_t typeCode = 0;
    std::uint64_t offset = 0;             // of the block's type code in the counts section
    std::uint64_t memberCountOffset = 0;  // of its member count
    std::int32_t componentCount = 0;
    std::int32_t memberCount = 0;
};

struct HeaderFacts {
    bool opened = false;
    std::uint64_t size = 0;
    // The version word, read in the machine's order, and whether it marks a Kvd file in either order.
    std::size_t firstBytes = 0;  // how many of the version word's 4 bytes the file holds
    std::uint32_t firstWord = 0;
    bool versionMark = false;
    bool swapBytes = false;
    std::int32_t formatVersion = 0;
    // The other four header values; meaningful when headerComplete.
    bool headerComplete = false;
    float headerReal1 = 0.0f;
    float headerReal2 = 0.0f;
    std::int32_t stepCount = 0;
    std::int32_t blockCount = 0;
    // The catalogue as this reader walked it; on a fault, blocks holds those read before it.
    bool catalogueRead = false;
    std::optional<Fault> catalogueFault;
    std::vector<BlockFacts> blocks;
    std::uint64_t catalogueEnd = 0;  // offset of the first time-step record
    std::uint64_t frameBytes = 0;    // one step's data block, saturated at the largest 64-bit value
};

// Reads the header and walks the catalogue's counts, never sizing anything the file cannot back.
HeaderFacts ReadHeaderFacts(RawFile& file);

// The little-endian or big-endian name of the file's byte order.
const char* ByteOrderName(bool swapBytes);

// How the time-step index came to end where it did.
struct IndexStop {
    enum class Reason {
        AllAnnounced,     // it holds every announced step
        FileEnds,         // the file ends right after the last indexed record
        RecordTruncated,  // the file ends inside the next record
        StepNumberWrong,  // the next record carries another step number
        Unexplained,      // the next record looks complete and correctly numbered
    };
    Reason reason = Reason::AllAnnounced;
    std::uint64_t recordBytes = 0;  // time, data block and step number of one record
    std::uint64_t offset = 0;       // of the next record (or of its step number when that is wrong)
    std::uint64_t end = 0;          // the byte after the last indexed record
    std::int32_t foundStepNumber = 0;
};

// Explains an index of `indexed` entries, given the catalogue end and data-block size the file has.
IndexStop DescribeIndexStop(RawFile& file, const HeaderFacts& facts, std::uint64_t frameBytes, std::size_t indexed);

// "0x0000002c (44)"
std::string OffsetText(std::uint64_t offset);

}  // namespace kvdtool
