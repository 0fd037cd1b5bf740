// The entity catalogue: a counts section for all blocks, then a names section for all blocks.
#include "file/Catalogue.h"

#include <cstring>
#include <limits>
#include <string>

namespace kvd {
namespace {

// Smallest number of bytes the counts section spends on each item it announces.
constexpr std::uint64_t kBlockCountBytes = 16;  // type code, name length, component and member counts
constexpr std::uint64_t kComponentCountBytes = 4;
constexpr std::uint64_t kMemberCountBytes = 8;

struct BlockLengths {
    std::int32_t name = 0;
    std::vector<std::int32_t> components;
    std::vector<std::int32_t> members;
};

// A count that is negative, or that asks for more bytes than are left, cannot be backed by the file.
bool Fits(std::int32_t count, std::uint64_t bytesEach, const ByteWindow& in) {
    return count >= 0 && static_cast<std::uint64_t>(count) <= in.Remaining() / bytesEach;
}

bool ReadLengths(ByteWindow& in, std::vector<std::int32_t>& lengths, std::uint64_t& nameBytes) {
    for (std::int32_t& length : lengths) {
        if (!in.ReadInt32(length) || length < 0) {
            return false;
        }
        nameBytes += static_cast<std::uint64_t>(length);
    }
    return true;
}

bool ReadCounts(ByteWindow& in, EntityRecord& block, BlockLengths& lengths, std::uint64_t& nameBytes) {
    std::int32_t componentCount = 0;
    if (!in.ReadInt32(block.typeCode) || !in.ReadInt32(lengths.name) || lengths.name < 0 ||
        !in.ReadInt32(componentCount) || !Fits(componentCount, kComponentCountBytes, in)) {
        return false;
    }
    nameBytes += static_cast<std::uint64_t>(lengths.name);
    lengths.components.resize(static_cast<std::size_t>(componentCount));
    block.componentNames.resize(static_cast<std::size_t>(componentCount));
    if (!ReadLengths(in, lengths.components, nameBytes)) {
        return false;
    }

    std::int32_t memberCount = 0;
    if (!in.ReadInt32(memberCount) || !Fits(memberCount, kMemberCountBytes, in)) {
        return false;
    }
    lengths.members.resize(static_cast<std::size_t>(memberCount));
    block.members.resize(static_cast<std::size_t>(memberCount));
    for (std::size_t j = 0; j < block.members.size(); ++j) {
        std::int32_t& length = lengths.members[j];
        if (!in.ReadInt32(length) || length < 0 || !in.ReadInt32(block.members[j].id)) {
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

bool ReadNames(ByteWindow& in, EntityRecord& block, const BlockLengths& lengths) {
    if (!ReadName(in, lengths.name, block.name)) {
        return false;
    }
    for (std::size_t j = 0; j < block.componentNames.size(); ++j) {
        if (!ReadName(in, lengths.components[j], block.componentNames[j])) {
            return false;
        }
        LowerCase(block.componentNames[j]);
    }
    for (std::size_t j = 0; j < block.members.size(); ++j) {
        if (!ReadName(in, lengths.members[j], block.members[j].name)) {
            return false;
        }
    }
    return true;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::uint64_t DataBlockBytes(const std::vector<EntityRecord>& entities) {
    std::uint64_t values = 0;
    for (const EntityRecord& block : entities) {
        values = SaturatingAdd(values, SaturatingMultiply(block.componentNames.size(), block.members.size()));
    }
    return SaturatingMultiply(values, 4);
}

bool ReadBlocks(ByteWindow& in, std::int32_t blockCount, std::vector<EntityRecord>& entities) {
    if (!Fits(blockCount, kBlockCountBytes, in)) {
        return false;
    }
    const auto count = static_cast<std::size_t>(blockCount);
    entities.resize(count);
    std::vector<BlockLengths> lengths(count);
    std::uint64_t nameBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ReadCounts(in, entities[i], lengths[i], nameBytes)) {
            return false;
        }
    }
    if (nameBytes > in.Remaining()) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!ReadNames(in, entities[i], lengths[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReadCatalogue(ByteWindow& in, std::int32_t blockCount, std::vector<EntityRecord>& entities,
                   std::uint64_t& frameBytes) {
    if (!ReadBlocks(in, blockCount, entities)) {
        std::vector<EntityRecord>().swap(entities);
        frameBytes = 0;
        return false;
    }
    frameBytes = DataBlockBytes(entities);
    return true;
}

}  // namespace kvd
