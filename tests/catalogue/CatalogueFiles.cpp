// Helpers shared by the catalogue tests.
#include "tests/catalogue/CatalogueFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace kvdtest {

// Turns the reader's and the writer's structures into plain values that tests can compare and
// print, and measures what opening a file costs. CatalogueOf and IndexOf copy the reader's side,
// while CountsLayout, CatalogueEnd and DataPosition work out offsets from the writer's blocks, for
// tests that check positions or overwrite fields with PatchWord. OpenWatched reports heap peaks
// and exceptions, and ReadMeter the bytes read.
std::vector<ExpectedBlock> CatalogueOf(const std::vector<kvd::EntityRecord>& entities) {
    std::vector<ExpectedBlock> blocks;
    for (const kvd::EntityRecord& entity : entities) {
        ExpectedBlock block{entity.typeCode, entity.name, entity.componentNames, {}};
        for (const kvd::EntityMember& member : entity.members) {
            block.members.push_back({member.name, member.id});
        }
        blocks.push_back(block);
    }
    return blocks;
}

// GoogleTest finds PrintTo by argument-dependent lookup when a comparison fails. The name's size
// is printed because a zero byte inside it may not show.
void PrintTo(const ExpectedBlock& block, std::ostream* out) {
    *out << "{" << block.typeCode << " \"" << block.name << "\" (" << block.name.size() << ") components [";
    for (const std::string& component : block.components) {
        *out << " \"" << component << "\"";
    }
    *out << " ] members [";
    for (const ExpectedMember& member : block.members) {
        *out << " \"" << member.name << "\":" << member.id;
    }
    *out << " ]}";
}

bool ExpectedEntry::operator==(const ExpectedEntry& other) const {
    // Comparing bits also tells 0.0 from -0.0, which == on floats would not.
    return std::bit_cast<std::uint32_t>(time) == std::bit_cast<std::uint32_t>(other.time) &&
           stepNumber == other.stepNumber && position == other.position;
}

std::vector<ExpectedEntry> IndexOf(const std::vector<kvd::TimeStepEntry>& timeSteps) {
    std::vector<ExpectedEntry> entries;
    for (const kvd::TimeStepEntry& entry : timeSteps) {
        entries.push_back({entry.time, entry.stepNumber, entry.position});
    }
    return entries;
}

void PrintTo(const ExpectedEntry& entry, std::ostream* out) {
    *out << "{time " << entry.time << ", step " << entry.stepNumber << ", at " << entry.position << "}";
}

std::vector<BlockOffsets> CountsLayout(const std::vector<kvdwriter::BlockContent>& blocks) {
    std::vector<BlockOffsets> layout;
    // The counts follow the header. A block with 3 components and 1 member takes 12 + 3 * 4 + 4 +
    // 8 = 36 bytes, so the next block's type code lies 36 bytes further on.
    std::size_t at = kvd::kHeaderBytes;
    for (const kvdwriter::BlockContent& block : blocks) {
        BlockOffsets offsets;
        offsets.typeCode = at;
        offsets.nameLength = at + 4;
        offsets.componentCount = at + 8;
        at += 12;
        for (std::size_t j = 0; j < block.components.size(); ++j, at += 4) {
            offsets.componentLengths.push_back(at);
        }
        offsets.memberCount = at;
        at += 4;
        for (std::size_t j = 0; j < block.members.size(); ++j, at += 8) {
            offsets.memberLengths.push_back(at);
            offsets.memberIds.push_back(at + 4);
        }
        layout.push_back(offsets);
    }
    return layout;
}

std::size_t CatalogueEnd(const std::vector<kvdwriter::BlockContent>& blocks) {
    return kvdwriter::LayoutOf(blocks).catalogueEnd;
}

std::uint64_t DataPosition(const std::vector<kvdwriter::BlockContent>& blocks, std::uint64_t k) {
    return kvdwriter::LayoutOf(blocks).DataOffset(k);
}

void PatchWord(std::vector<unsigned char>& bytes, std::size_t offset, std::int32_t value, kvdwriter::Endian endian) {
    // The writer itself encodes the number, so the patch has the fixtures' byte order. offset + 4
    // must lie within bytes, whose size stays the same.
    kvdwriter::KvdWriter word(endian);
    word.Int32(value);
    std::memcpy(bytes.data() + offset, word.Data().data(), 4);
}

OpenOutcome OpenWatched(const std::string& path, std::optional<kvd::KvdFile>& file) {
    OpenOutcome outcome;
    kvdheap::StartMetering();
    try {
        // If the constructor throws, file is left empty, even when it held a file before.
        file.emplace(path, false);
    } catch (const std::exception& failure) {
        outcome.threw = true;
        outcome.what = failure.what();
    }
    // Taken after the catch, so a failed open reports its peaks too.
    outcome.peaks = kvdheap::MeteredPeaks();
    kvdheap::StopMetering();
    return outcome;
}

// A 1000-byte file may use 64000 + 1048576 = 1112576 bytes.
std::size_t AllocationBound(std::uint64_t fileSize) { return static_cast<std::size_t>(64 * fileSize + (1u << 20)); }

namespace {

// The kernel's count of bytes read, and how many bytes reading it took (which the next count includes).
std::optional<std::uint64_t> ReadCharacters(std::uint64_t& bytesOfThisRead) {
    const int descriptor = open("/proc/self/io", O_RDONLY);
    if (descriptor < 0) {
        return std::nullopt;
    }
    char text[512] = {};
    // One byte is held back so that the text stays zero-terminated for strstr and strtoull.
    const ssize_t got = read(descriptor, text, sizeof text - 1);
    close(descriptor);
    const char* field = got > 0 ? std::strstr(text, "rchar:") : nullptr;
    if (field == nullptr) {
        return std::nullopt;
    }
    bytesOfThisRead = static_cast<std::uint64_t>(got);
    return std::strtoull(field + 6, nullptr, 10);
}

}  // namespace

// Assigned in the body because ownRead is initialised after start: in an initialiser list, its
// default 0 would overwrite the count just stored.
ReadMeter::ReadMeter() { start = ReadCharacters(ownRead); }

std::uint64_t ReadMeter::BytesSinceStart() const {
    std::uint64_t unused = 0;
    const std::optional<std::uint64_t> now = ReadCharacters(unused);
    // The first count's own read is taken off: 1590 now, 1000 at the start and 90 for that read
    // give 500. A missing count gives 0, so ask Available first.
    return now && start ? *now - *start - ownRead : 0;
}

}  // namespace kvdtest
