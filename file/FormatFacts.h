// The fixed facts of the Kvd format, and the overflow-safe arithmetic that sizes things from it.
// Every place that needs an offset, a size or a rule of the format takes it from here.
#pragma once

#include <cstdint>
#include <limits>

namespace kvd {

// Every number in a Kvd file is a 4-byte word: an int32 or an IEEE single, in the file's byte order.
inline constexpr std::uint64_t kWordBytes = 4;

// The header: five words at the start of the file.
inline constexpr std::uint64_t kVersionOffset = 0;      // the format version, 2 or 3; also the byte-order mark
inline constexpr std::uint64_t kHeaderReal1Offset = 4;  // a real the probe wants non-negative
inline constexpr std::uint64_t kHeaderReal2Offset = 8;  // a second such real
inline constexpr std::uint64_t kStepCountOffset = 12;   // int32: time-step records announced
inline constexpr std::uint64_t kBlockCountOffset = 16;  // int32: blocks in the catalogue
inline constexpr std::size_t kHeaderBytes = 20;         // the catalogue starts right after

// The version words a Kvd file starts with, read in its own byte order.
inline constexpr bool IsFormatVersion(std::uint32_t word) { return word == 2 || word == 3; }

// The catalogue, right after the header: a counts section for all blocks, then a names section. These
// are the fewest bytes the counts section spends on each item it announces.
inline constexpr std::uint64_t kBlockCountBytes = 16;     // type code, name length, component and member counts
inline constexpr std::uint64_t kComponentCountBytes = 4;  // the component name's length
inline constexpr std::uint64_t kMemberCountBytes = 8;     // the member name's length, then its id
// Within a block's counts: its type code, name length and component count, each one word.
inline constexpr std::uint64_t kNameLengthOffset = 4;
inline constexpr std::uint64_t kComponentCountOffset = 8;
// Within a member's counts: its name length, then its id.
inline constexpr std::uint64_t kMemberIdOffset = 4;

// A time-step record: the time (a real), the data block of one value per component and member of every
// block, then the step number (an int32, the record's index + 1).
inline constexpr std::uint64_t kRecordTimeBytes = 4;        // before the data block
inline constexpr std::uint64_t kRecordStepNumberBytes = 4;  // after it
inline constexpr std::uint64_t kRecordFramingBytes = kRecordTimeBytes + kRecordStepNumberBytes;
inline constexpr std::uint64_t kValueBytes = 4;  // one value of the data block

// The probe's rule: a header whose reals are non-negative (not NaN) and which announces at least one
// step and one block is offered to the host for opening.
inline constexpr bool ProbeAcceptsReal(float value) { return value >= 0.0f; }
inline constexpr bool ProbeAcceptsCount(std::int32_t count) { return count >= 1; }
inline constexpr bool ProbeAccepts(float headerReal1, float headerReal2, std::int32_t stepCount,
                                   std::int32_t blockCount) {
    return ProbeAcceptsReal(headerReal1) && ProbeAcceptsReal(headerReal2) && ProbeAcceptsCount(stepCount) &&
           ProbeAcceptsCount(blockCount);
}

// Sizes that saturate at the largest 64-bit value instead of wrapping; a saturated size is larger than
// any file.
inline constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

inline constexpr std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kSaturated : sum;
}

inline constexpr std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}

// One record's bytes for a data block of frameBytes.
inline constexpr std::uint64_t RecordBytes(std::uint64_t frameBytes) {
    return SaturatingAdd(frameBytes, kRecordFramingBytes);
}

// Where count records of frameBytes each end when the first starts at first.
inline constexpr std::uint64_t RecordsEnd(std::uint64_t first, std::uint64_t frameBytes, std::uint64_t count) {
    return SaturatingAdd(first, SaturatingMultiply(RecordBytes(frameBytes), count));
}

}  // namespace kvd
