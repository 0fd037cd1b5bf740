// The inspection subcommands' own reader of the header, the catalogue's counts and the index's end.
#include "tools/kvd/HeaderFacts.h"

#include <sys/stat.h>

#include <bit>
#include <limits>

#include "file/ByteOrder.h"

namespace kvdtool {
namespace {

// Reads the header and the catalogue's counts straight from the file's bytes, without going
// through KvdFile, and explains where an index stopped. ReadHeaderFacts settles the byte order
// from the version word first, because every later number depends on it, then has
// ReadCatalogueCounts walk the counts through a WordReader up to the first Fault. Facts are filled
// in as far as reading gets, so callers must look at flags such as headerComplete and
// catalogueRead before using what comes after them. DescribeIndexStop builds on catalogueEnd and
// therefore needs facts from a catalogue that was read to its end.
constexpr std::uint64_t kHeaderBytes = 20;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Compares against the room left under the maximum, so the test itself cannot overflow. A sum that
// is too large stays at the maximum and still counts as beyond the end of the file, where a
// wrapped one could look small.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

// The zero test comes first because the division needs it.
std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }

// Sequential 4-byte numbers from the catalogue, read through a buffer so that a long counts
// section costs few read calls.
class WordReader {
public:
    // Reads nothing yet: next and filled both start at 0, so the first Read fills the buffer. The
    // file is held by reference and must outlive the reader.
    WordReader(RawFile& file, std::uint64_t position, bool swap) : file(file), position(position), swap(swap) {}

    // Answers false when fewer than four bytes are left, with value and position unchanged, so
    // Position still gives the offset of the number that could not be read.
    bool Read(std::int32_t& value) {
        if (next + 4 > filled) {
            // Refilling starts at position, so one to three unused bytes at the buffer's end are
            // read again, not lost. The second test then fails only if the file itself has no four
            // bytes there.
            Refill();
            if (next + 4 > filled) {
                return false;
            }
        }
        value = kvd::LoadInt32(buffer.data() + next, swap);
        next += 4;
        position += 4;
        return true;
    }
    std::uint64_t Position() const { return position; }
    // Counted from the next unread number, not from the end of the buffer, and 0 instead of a
    // wrapped difference when position is past the end.
    std::uint64_t Left() const { return position < file.Size() ? file.Size() - position : 0; }

private:
    void Refill() {
        buffer.resize(kBufferBytes);
        filled = file.ReadAt(position, buffer.data(), buffer.size());
        next = 0;
    }

    static constexpr std::size_t kBufferBytes = 64 * 1024;
    RawFile& file;
    std::uint64_t position;
    bool swap;
    std::vector<unsigned char> buffer;
    std::size_t next = 0;
    std::size_t filled = 0;
};

Fault Overrun(std::uint64_t offset, std::string expected, std::string found, std::string message) {
    return Fault{"CATALOGUE_OVERRUN", offset, std::move(expected), std::move(found), std::move(message)};
}

Fault Negative(std::uint64_t offset, const std::string& field, std::int32_t value) {
    return Fault{"CATALOGUE_NEGATIVE", offset, field + " >= 0", std::to_string(value),
                 "a negative " + field + " in the catalogue: the plug-in refuses to open the file"};
}

Fault EndsInCounts(std::uint64_t offset, std::size_t block) {
    return Overrun(offset, "the counts of block " + std::to_string(block), "end of file",
                   "the file ends inside the catalogue's counts section: the plug-in refuses to open the file");
}

// A count of items of bytesEach bytes that the rest of the file cannot hold.
std::optional<Fault> CountOverruns(const WordReader& in, std::uint64_t offset, const std::string& field,
                                   std::int32_t count, std::uint64_t bytesEach) {
    // Must come before the cast below, which would turn -1 into the largest 64-bit number.
    if (count < 0) {
        return Negative(offset, field, count);
    }
    // A 32-bit count times the 4, 8 or 16 bytes used here always fits 64 bits. With 799 bytes
    // left, 100 members of 8 bytes need 800 and are refused before the caller loops over them.
    const std::uint64_t needed = static_cast<std::uint64_t>(count) * bytesEach;
    if (needed > in.Left()) {
        return Overrun(offset, "at most " + std::to_string(in.Left()) + " bytes of counts",
                       field + " " + std::to_string(count) + " needs " + std::to_string(needed) + " bytes",
                       "the catalogue's " + field + " overruns the file: the plug-in refuses to open it");
    }
    return std::nullopt;
}

std::optional<Fault> ReadLength(WordReader& in, const std::string& field, std::size_t block, std::uint64_t& nameBytes) {
    // Taken before reading, since Read moves the position on and the fault has to point at the
    // number itself.
    const std::uint64_t offset = in.Position();
    std::int32_t length = 0;
    if (!in.Read(length)) {
        return EndsInCounts(offset, block);
    }
    if (length < 0) {
        return Negative(offset, field, length);
    }
    // Only the lengths stand among the counts. The names follow after the last block, so the sum
    // is kept across all blocks.
    nameBytes += static_cast<std::uint64_t>(length);
    return std::nullopt;
}

// Reads in the order of the file: type code, name length, component count and component name
// lengths, then the member count with a name length and an id for each member. The first fault
// ends it and leaves the block partly filled.
std::optional<Fault> ReadBlockCounts(WordReader& in, std::size_t index, BlockFacts& block, std::uint64_t& nameBytes) {
    block.offset = in.Position();
    if (!in.Read(block.typeCode)) {
        return EndsInCounts(block.offset, index);
    }
    if (auto fault = ReadLength(in, "name length", index, nameBytes)) {
        return fault;
    }
    const std::uint64_t componentOffset = in.Position();
    if (!in.Read(block.componentCount)) {
        return EndsInCounts(componentOffset, index);
    }
    // Each component takes at least its 4-byte name length, which bounds the loop below by the
    // size of the file.
    if (auto fault = CountOverruns(in, componentOffset, "component count", block.componentCount, 4)) {
        return fault;
    }
    for (std::int32_t k = 0; k < block.componentCount; ++k) {
        if (auto fault = ReadLength(in, "component name length", index, nameBytes)) {
            return fault;
        }
    }
    block.memberCountOffset = in.Position();
    if (!in.Read(block.memberCount)) {
        return EndsInCounts(block.memberCountOffset, index);
    }
    // Eight bytes for each member: its name length and its id.
    if (auto fault = CountOverruns(in, block.memberCountOffset, "member count", block.memberCount, 8)) {
        return fault;
    }
    for (std::int32_t j = 0; j < block.memberCount; ++j) {
        if (auto fault = ReadLength(in, "member name length", index, nameBytes)) {
            return fault;
        }
        // The id is read only to move past it; its value is not kept.
        const std::uint64_t idOffset = in.Position();
        std::int32_t id = 0;
        if (!in.Read(id)) {
            return EndsInCounts(idOffset, index);
        }
    }
    return std::nullopt;
}

void ReadCatalogueCounts(RawFile& file, HeaderFacts& facts) {
    WordReader in(file, kHeaderBytes, facts.swapBytes);
    // The block count stands at offset 16 of the header, though the reader is already past it at
    // 20. Sixteen bytes is the least a block can take: type code, name length, component count and
    // member count.
    if (auto fault = CountOverruns(in, 16, "block count", facts.blockCount, 16)) {
        facts.catalogueFault = fault;
        return;
    }
    // Comes after the check above, so a damaged count cannot ask for more entries than the file
    // has room for.
    facts.blocks.reserve(static_cast<std::size_t>(facts.blockCount));
    std::uint64_t nameBytes = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(facts.blockCount); ++i) {
        BlockFacts block;
        if (auto fault = ReadBlockCounts(in, i, block, nameBytes)) {
            // Blocks read before the fault stay in facts.blocks; the one it occurred in is left
            // out.
            facts.catalogueFault = fault;
            return;
        }
        facts.blocks.push_back(block);
    }
    // The reader now stands behind the last count, where the names begin, so what is left must
    // hold all of them.
    if (nameBytes > in.Left()) {
        facts.catalogueFault =
            Overrun(in.Position(), std::to_string(nameBytes) + " bytes of names",
                    std::to_string(in.Left()) + " bytes left in the file",
                    "the catalogue's names section runs past the end of the file: the plug-in refuses to open it");
        return;
    }
    facts.catalogueRead = true;
    facts.catalogueEnd = in.Position() + nameBytes;
    // A frame holds a 4-byte value for each component of each member: blocks of 7 components by 10
    // members and 6 by 2 make 82 values, or 328 bytes. The casts are sound because negative counts
    // have already ended the reading.
    std::uint64_t values = 0;
    for (const BlockFacts& block : facts.blocks) {
        values = SaturatingAdd(values, SaturatingMultiply(static_cast<std::uint64_t>(block.componentCount),
                                                          static_cast<std::uint64_t>(block.memberCount)));
    }
    facts.frameBytes = SaturatingMultiply(values, 4);
}

}  // namespace

// Does not throw: a file that cannot be opened leaves a null handle, which ReadAt answers with 0
// bytes.
RawFile::RawFile(const std::string& path) {
    handle = std::fopen(path.c_str(), "rb");
    struct stat status {};
    if (handle != nullptr && fstat(fileno(handle), &status) == 0 && status.st_size > 0) {
        size = static_cast<std::uint64_t>(status.st_size);
    }
}

RawFile::~RawFile() {
    if (handle != nullptr) {
        std::fclose(handle);
    }
}

std::size_t RawFile::ReadAt(std::uint64_t offset, void* bytes, std::size_t count) {
    // The range test protects the cast, as off_t is signed and a larger offset would not fit. A
    // seek past the end can succeed, and fread then returns 0.
    if (handle == nullptr || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        fseeko(handle, static_cast<off_t>(offset), SEEK_SET) != 0) {
        return 0;
    }
    return std::fread(bytes, 1, count, handle);
}

HeaderFacts ReadHeaderFacts(RawFile& file) {
    HeaderFacts facts;
    facts.opened = file.IsOpen();
    facts.size = file.Size();
    if (!facts.opened) {
        return facts;
    }
    // Zeroed so that the first word can be formed even from a file of under four bytes; firstBytes
    // tells how many of its bytes are real.
    unsigned char header[kHeaderBytes] = {};
    const std::size_t got = file.ReadAt(0, header, sizeof header);
    facts.firstBytes = got < 4 ? got : 4;
    facts.firstWord = kvd::LoadWord<false>(header);
    if (got < 4) {
        return facts;
    }
    const auto isVersion = [](std::uint32_t word) { return word == 2 || word == 3; };
    if (isVersion(facts.firstWord)) {
        facts.versionMark = true;
    } else if (isVersion(kvd::ReverseBytes(facts.firstWord))) {
        facts.versionMark = true;
        facts.swapBytes = true;
    } else {
        return facts;
    }
    facts.formatVersion = kvd::LoadInt32(header, facts.swapBytes);
    // A file cut inside the header still reports its version and byte order, but headerComplete is
    // not set and the remaining fields are not filled.
    if (got < kHeaderBytes) {
        return facts;
    }
    facts.headerComplete = true;
    facts.headerReal1 = kvd::LoadFloat(header + 4, facts.swapBytes);
    facts.headerReal2 = kvd::LoadFloat(header + 8, facts.swapBytes);
    facts.stepCount = kvd::LoadInt32(header + 12, facts.swapBytes);
    facts.blockCount = kvd::LoadInt32(header + 16, facts.swapBytes);
    ReadCatalogueCounts(file, facts);
    return facts;
}

const char* ByteOrderName(bool swapBytes) {
    const bool little = std::endian::native == std::endian::little;
    // The file has the host's order unless its bytes are swapped: on a little-endian host, no swap
    // gives little and a swap gives big; on a big-endian host it is the reverse.
    return little != swapBytes ? "little" : "big";
}

IndexStop DescribeIndexStop(RawFile& file, const HeaderFacts& facts, std::uint64_t frameBytes, std::size_t indexed) {
    IndexStop stop;
    // The extra 8 bytes are four before the frame's values and four after them for the step
    // number. With catalogueEnd 500, frameBytes 328 and 3 entries, a record takes 336 bytes and
    // the next one starts at 1508.
    stop.recordBytes = SaturatingAdd(frameBytes, 8);
    stop.end = SaturatingAdd(facts.catalogueEnd, SaturatingMultiply(indexed, stop.recordBytes));
    stop.offset = stop.end;
    // Every announced step is indexed, so there is no stop to explain and the reason keeps its
    // default. The sign test comes first, as the cast would make a negative count huge.
    if (facts.stepCount <= 0 || indexed >= static_cast<std::size_t>(facts.stepCount)) {
        return stop;
    }
    const std::uint64_t size = file.Size();
    // Has to be ruled out before the next test, whose subtraction would wrap if the records ended
    // past the file.
    if (stop.end >= size) {
        stop.reason = IndexStop::Reason::FileEnds;
        return stop;
    }
    if (size - stop.end < stop.recordBytes) {
        stop.reason = IndexStop::Reason::RecordTruncated;
        return stop;
    }
    unsigned char word[4] = {};
    // The step number is the last word of the record, which the size test above has shown to lie
    // within the file: in the example with 328-byte frames, 1508 + 4 + 328 = 1840.
    const std::uint64_t numberOffset = stop.end + 4 + frameBytes;
    file.ReadAt(numberOffset, word, sizeof word);
    stop.foundStepNumber = kvd::LoadInt32(word, facts.swapBytes);
    // Records are numbered from 1 while entries count from 0, so entry 3 must carry number 4. Both
    // sides are widened to signed 64 bits so that a negative number compares as such.
    if (static_cast<std::int64_t>(stop.foundStepNumber) != static_cast<std::int64_t>(indexed) + 1) {
        stop.reason = IndexStop::Reason::StepNumberWrong;
        stop.offset = numberOffset;
    } else {
        // The record is complete and numbered as expected, so nothing checked here accounts for
        // the index ending before it.
        stop.reason = IndexStop::Reason::Unexplained;
    }
    return stop;
}

std::string OffsetText(std::uint64_t offset) {
    // The longest text has 41 characters: 18 for the hex form, 20 for the decimal digits and 3
    // around them. Offset 1508 gives 0x000005e4 (1508).
    char text[48];
    std::snprintf(text, sizeof text, "0x%08llx (%llu)", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset));
    return text;
}

}  // namespace kvdtool
