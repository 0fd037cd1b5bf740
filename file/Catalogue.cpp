// The entity catalogue: a counts section for all blocks, then a names section for all blocks.
#include "file/Catalogue.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "file/ByteOrder.h"
#include "file/FormatFacts.h"

namespace kvd {
namespace {

// Turns the bytes of the header and catalogue into checked entity records and the size of one
// step's data. ReadHeader settles the byte order and yields the block count that ReadCatalogue
// needs. ReadBlocks then goes over the blocks twice, because the lengths of all names come before
// the first name: ReadCounts fills one BlockLengths per block, and ReadNames uses it up. Why
// carries the optional report through both passes, so the same code serves callers with and
// without one.
struct BlockLengths {
    std::int32_t name = 0;
    std::vector<std::int32_t> components;
    std::vector<std::int32_t> members;
};

// Tells why the catalogue stopped, when someone asks; costs nothing otherwise.
class Why {
public:
    explicit Why(CatalogueReport* report) : report(report) {}

    void Places(std::size_t count) {
        if (report != nullptr) {
            report->blocks.resize(count);
        }
    }
    // Answers false so that a check can end in it: the test holds, or else the reason is noted.
    // Callers give up at the first false, so the first reason is not overwritten.
    bool Stop(StopCode code, std::uint64_t offset, const char* field, std::int64_t expected, std::int64_t found) {
        if (report != nullptr) {
            report->stop = StopReason{code, offset, field, expected, found};
        }
        return false;
    }
    // The block's places, or null when nobody asked.
    BlockPlace* Place(std::size_t block) { return report != nullptr ? &report->blocks[block] : nullptr; }

private:
    CatalogueReport* report;
};

// Sizes are unsigned but reported as signed; larger ones are cut to the largest signed value
// rather than turning negative.
std::int64_t Signed(std::uint64_t bytes) {
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(bytes, kLargest));
}

// One count or length of the counts section, which the file must hold.
bool ReadWord(ByteWindow& in, std::int32_t& value, Why& why) {
    // Both are taken before the read, which moves the position even when it fails.
    const std::uint64_t at = in.Position();
    const std::uint64_t left = in.Remaining();
    return in.ReadInt32(value) || why.Stop(StopCode::CountsCut, at, "counts", kWordBytes, Signed(left));
}

// A name length, which must not be negative.
bool ReadLength(ByteWindow& in, std::int32_t& length, const char* field, Why& why) {
    const std::uint64_t at = in.Position();
    if (!ReadWord(in, length, why)) {
        return false;
    }
    return length >= 0 || why.Stop(StopCode::CountNegative, at, field, 0, length);
}

// A count that is negative, or that asks for more bytes than are left, cannot be backed by the file.
bool ReadFittingCount(ByteWindow& in, std::int32_t& count, std::uint64_t bytesEach, const char* field, Why& why) {
    const std::uint64_t at = in.Position();
    if (!ReadWord(in, count, why)) {
        return false;
    }
    if (count < 0) {
        return why.Stop(StopCode::CountNegative, at, field, 0, count);
    }
    // Dividing avoids the overflow that multiplying could bring. With 40 bytes left and 8 per
    // item, a count of 5 passes and 6 does not. This also bounds the vectors that callers size
    // from the count.
    if (static_cast<std::uint64_t>(count) > in.Remaining() / bytesEach) {
        return why.Stop(StopCode::CountOverruns, at, field, Signed(in.Remaining() / bytesEach), count);
    }
    return true;
}

bool ReadLengths(ByteWindow& in, std::vector<std::int32_t>& lengths, std::uint64_t& nameBytes, Why& why) {
    for (std::int32_t& length : lengths) {
        if (!ReadLength(in, length, "component name length", why)) {
            return false;
        }
        nameBytes += static_cast<std::uint64_t>(length);
    }
    return true;
}

// Reads one block's part of the counts section: type code, name length, component count and name
// lengths, then the member count and a name length and id per member. The lengths are kept for
// ReadNames, and nameBytes adds up over all blocks.
bool ReadCounts(ByteWindow& in, EntityRecord& block, BlockLengths& lengths, std::uint64_t& nameBytes, BlockPlace* place,
                Why& why) {
    if (place != nullptr) {
        place->typeCode = in.Position();
    }
    std::int32_t componentCount = 0;
    if (!ReadWord(in, block.typeCode, why) || !ReadLength(in, lengths.name, "name length", why) ||
        !ReadFittingCount(in, componentCount, kComponentCountBytes, "component count", why)) {
        return false;
    }
    nameBytes += static_cast<std::uint64_t>(lengths.name);
    lengths.components.resize(static_cast<std::size_t>(componentCount));
    block.componentNames.resize(static_cast<std::size_t>(componentCount));
    if (!ReadLengths(in, lengths.components, nameBytes, why)) {
        return false;
    }

    if (place != nullptr) {
        place->memberCount = in.Position();
    }
    std::int32_t memberCount = 0;
    if (!ReadFittingCount(in, memberCount, kMemberCountBytes, "member count", why)) {
        return false;
    }
    lengths.members.resize(static_cast<std::size_t>(memberCount));
    block.members.resize(static_cast<std::size_t>(memberCount));
    if (place != nullptr) {
        place->memberIds.resize(block.members.size());
    }
    for (std::size_t j = 0; j < block.members.size(); ++j) {
        std::int32_t& length = lengths.members[j];
        if (place != nullptr) {
            // Noted before the read; the id stands behind the name length, hence the offset.
            place->memberIds[j] = in.Position() + kMemberIdOffset;
        }
        if (!ReadLength(in, length, "member name length", why) || !ReadWord(in, block.members[j].id, why)) {
            return false;
        }
        nameBytes += static_cast<std::uint64_t>(length);
    }
    return true;
}

// A name is its bytes up to the first zero byte, or all of them.
bool ReadName(ByteWindow& in, std::int32_t length, std::string& name) {
    const unsigned char* bytes = nullptr;
    const auto size = static_cast<std::size_t>(length);
    // Take moves past the full length even when a zero byte ends the name sooner, so the next name
    // starts in the right place. Eight bytes holding Root and four zeros give Root.
    const bool complete = in.Take(size, bytes);
    const auto* text = reinterpret_cast<const char*>(bytes);
    name.assign(text, size == 0 ? 0 : strnlen(text, size));
    return complete;
}

// Component names are matched in lower case. Only A to Z are folded, as the default C locale does,
// so the outcome never depends on the locale the host process runs in.
void LowerCase(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

// Reads a name, and notes where it stands when someone asks.
bool ReadPlacedName(ByteWindow& in, std::int32_t length, std::string& name, std::uint64_t* place) {
    if (place != nullptr) {
        *place = in.Position();
    }
    return ReadName(in, length, name);
}

// Takes the block's name, its component names and its member names in that order, with no
// separators between them. The vectors must have been sized by ReadCounts, and lengths must be the
// same block's.
bool ReadNames(ByteWindow& in, EntityRecord& block, const BlockLengths& lengths, BlockPlace* place) {
    if (place != nullptr) {
        place->componentNames.resize(block.componentNames.size());
        place->memberNames.resize(block.members.size());
    }
    if (!ReadPlacedName(in, lengths.name, block.name, place != nullptr ? &place->name : nullptr)) {
        return false;
    }
    for (std::size_t j = 0; j < block.componentNames.size(); ++j) {
        if (!ReadPlacedName(in, lengths.components[j], block.componentNames[j],
                            place != nullptr ? &place->componentNames[j] : nullptr)) {
            return false;
        }
        // Block and member names keep their case.
        LowerCase(block.componentNames[j]);
    }
    for (std::size_t j = 0; j < block.members.size(); ++j) {
        if (!ReadPlacedName(in, lengths.members[j], block.members[j].name,
                            place != nullptr ? &place->memberNames[j] : nullptr)) {
            return false;
        }
    }
    return true;
}

// A step holds one value per component of each member. 2,000 blocks of eight components and one
// member give 16,000 values; a block without members adds none. Saturating keeps huge counts from
// wrapping to a small size.
std::uint64_t DataBlockBytes(const std::vector<EntityRecord>& entities) {
    std::uint64_t values = 0;
    for (const EntityRecord& block : entities) {
        values = SaturatingAdd(values, SaturatingMultiply(block.componentNames.size(), block.members.size()));
    }
    return SaturatingMultiply(values, kValueBytes);
}

bool ReadBlocks(ByteWindow& in, std::int32_t blockCount, std::vector<EntityRecord>& entities, Why& why) {
    if (blockCount < 0) {
        return why.Stop(StopCode::CountNegative, kBlockCountOffset, "block count", 0, blockCount);
    }
    // Checked before the vectors are sized, as a wrong count in the header could otherwise ask for
    // a huge allocation.
    if (static_cast<std::uint64_t>(blockCount) > in.Remaining() / kBlockCountBytes) {
        return why.Stop(StopCode::CountOverruns, kBlockCountOffset, "block count",
                        Signed(in.Remaining() / kBlockCountBytes), blockCount);
    }
    const auto count = static_cast<std::size_t>(blockCount);
    entities.resize(count);
    std::vector<BlockLengths> lengths(count);
    why.Places(count);
    std::uint64_t nameBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ReadCounts(in, entities[i], lengths[i], nameBytes, why.Place(i), why)) {
            return false;
        }
    }
    // One check covers the whole section before any name is read. Without it a single huge length
    // could make the window grow its buffer to match.
    if (nameBytes > in.Remaining()) {
        return why.Stop(StopCode::NamesOverrun, in.Position(), "names", Signed(nameBytes), Signed(in.Remaining()));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!ReadNames(in, entities[i], lengths[i], why.Place(i))) {
            // The lengths fit the range, so this is reached when the file holds fewer bytes than
            // the range claims.
            return why.Stop(StopCode::NamesOverrun, in.Position(), "names", Signed(nameBytes), 0);
        }
    }
    return true;
}

}  // namespace

// Fills header as far as the bytes reach and stops at the first mismatch, so the fields set before
// a failure can still be used. The counts are passed on as read; ReadBlocks turns down a negative
// block count later.
bool ReadHeader(const unsigned char* bytes, std::size_t got, HeaderReport& header, StopReason* why) {
    const auto stop = [&](StopCode code, std::uint64_t offset, const char* field, std::int64_t found) {
        if (why != nullptr) {
            *why = StopReason{code, offset, field, 0, found};
        }
        return false;
    };
    if (got < kWordBytes) {
        return stop(StopCode::VersionShort, kVersionOffset, "version word", static_cast<std::int64_t>(got));
    }
    // The version word is the byte-order mark: 2 or 3 in the machine's order, or reversed.
    header.firstWord = LoadWord<false>(bytes + kVersionOffset);
    // Version 2 written in the other order loads as 0x02000000; reversed it is 2 again, and the
    // fields after it are read swapped.
    if (!IsFormatVersion(header.firstWord)) {
        if (!IsFormatVersion(ReverseBytes(header.firstWord))) {
            return stop(StopCode::NotVersion, kVersionOffset, "version word", header.firstWord);
        }
        header.swapBytes = true;
    }
    // Set before the length check, so a header cut short still tells its version and byte order.
    header.versionMark = true;
    header.formatVersion = LoadInt32(bytes + kVersionOffset, header.swapBytes);
    if (got < kHeaderBytes) {
        return stop(StopCode::HeaderShort, got, "header", static_cast<std::int64_t>(got));
    }
    header.complete = true;
    header.headerReal1 = LoadFloat(bytes + kHeaderReal1Offset, header.swapBytes);
    header.headerReal2 = LoadFloat(bytes + kHeaderReal2Offset, header.swapBytes);
    header.stepCount = LoadInt32(bytes + kStepCountOffset, header.swapBytes);
    header.blockCount = LoadInt32(bytes + kBlockCountOffset, header.swapBytes);
    return true;
}

bool ReadCatalogue(ByteWindow& in, std::int32_t blockCount, std::vector<EntityRecord>& entities,
                   std::uint64_t& frameBytes, CatalogueReport* report) {
    Why why(report);
    if (!ReadBlocks(in, blockCount, entities, why)) {
        // Swapping with an empty vector gives the memory back, which clear would not, and leaves
        // the caller no half-read blocks.
        std::vector<EntityRecord>().swap(entities);
        frameBytes = 0;
        return false;
    }
    frameBytes = DataBlockBytes(entities);
    if (report != nullptr) {
        report->end = in.Position();
    }
    return true;
}

}  // namespace kvd
