// Why the reader read a file as it did: the header it found, where each catalogue item stands, and
// where and why the catalogue and the time-step index stopped. Filled only when a caller asks for it
// (the inspection tool); the plug-in never does, and reads exactly the same without it.
#pragma once

#include <cstdint>
#include <vector>

namespace kvd {

enum class StopCode : std::uint8_t {
    None,  // nothing stopped the read: the catalogue was read whole, the index holds every announced step
    // Header.
    FileUnopened,  // the file could not be opened
    VersionShort,  // the file is shorter than its version word
    NotVersion,    // the version word is no format version in either byte order
    HeaderShort,   // the file ends inside the header
    // Catalogue.
    CountNegative,      // a count or a name length below zero
    CountOverruns,      // a count of items the rest of the file cannot hold
    CountsCut,          // the file ends inside the counts section
    NamesOverrun,       // the names the counts announce run past the end of the file
    StepCountNegative,  // the header's step count is below zero
    // Time-step index.
    FileEnds,         // the file ends right after the last indexed record
    RecordTruncated,  // the file ends inside the next record
    StepNumberWrong,  // the next record carries another step number than its index + 1
};

// Where and why a read stopped: the offset of the word that stopped it, the field it belongs to, and
// what was expected and found there. Per code: CountNegative and StepCountNegative found the value
// (expected 0 is the least allowed); CountOverruns expected at most the items the rest of the file
// can hold and found the count; CountsCut expected a word and found the bytes left; NamesOverrun expected the bytes of
// names and found the bytes left; RecordTruncated expected the record's bytes and found the bytes left; StepNumberWrong
// expected the index + 1 and found the step number; VersionShort and HeaderShort found the file's size; NotVersion
// found the version word in the machine's byte order.
struct StopReason {
    StopCode code = StopCode::None;
    std::uint64_t offset = 0;
    const char* field = "";
    std::int64_t expected = 0;
    std::int64_t found = 0;
};

// The header as the reader decoded it.
struct HeaderReport {
    std::uint64_t fileSize = 0;
    std::uint32_t firstWord = 0;  // the version word in the machine's byte order
    bool versionMark = false;     // 2 or 3 in either byte order
    bool swapBytes = false;
    std::int32_t formatVersion = 0;
    bool complete = false;  // all 20 bytes; the four values below are meaningful only then
    float headerReal1 = 0.0f;
    float headerReal2 = 0.0f;
    std::int32_t stepCount = 0;
    std::int32_t blockCount = 0;
};

// Offsets of one block's items in the catalogue. When the catalogue stopped early, the blocks after
// the one that stopped it keep zeros, and the names of all blocks are unplaced.
struct BlockPlace {
    std::uint64_t typeCode = 0;     // the block's type code, where its counts start
    std::uint64_t memberCount = 0;  // its member count
    std::uint64_t name = 0;         // its name in the names section
    std::vector<std::uint64_t> componentNames;
    std::vector<std::uint64_t> memberIds;
    std::vector<std::uint64_t> memberNames;
};

struct CatalogueReport {
    StopReason stop;
    std::vector<BlockPlace> blocks;  // one per announced block once the block count was accepted
    std::uint64_t end = 0;           // the first time-step record's offset when it was read
};

struct OpenReport {
    HeaderReport header;
    CatalogueReport catalogue;
    StopReason index;  // None with offset the end of the last record when every announced step is indexed
};

}  // namespace kvd
