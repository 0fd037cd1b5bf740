// Byte order of result files: every 4-byte number is read in the file's order, decided once per file.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kvd {

inline constexpr std::uint32_t ReverseBytes(std::uint32_t word) {
    return (word >> 24) | ((word >> 8) & 0x0000FF00u) | ((word << 8) & 0x00FF0000u) | (word << 24);
}

// The word at bytes, reversed when the file's byte order is the reverse of the machine's.
template <bool Swap>
inline std::uint32_t LoadWord(const unsigned char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (Swap) {
        word = ReverseBytes(word);
    }
    return word;
}

inline std::uint32_t LoadWord(const unsigned char* bytes, bool swap) {
    return swap ? LoadWord<true>(bytes) : LoadWord<false>(bytes);
}

template <bool Swap>
inline float LoadFloat(const unsigned char* bytes) {
    return std::bit_cast<float>(LoadWord<Swap>(bytes));
}

inline float LoadFloat(const unsigned char* bytes, bool swap) { return std::bit_cast<float>(LoadWord(bytes, swap)); }

inline std::int32_t LoadInt32(const unsigned char* bytes, bool swap) {
    return static_cast<std::int32_t>(LoadWord(bytes, swap));
}

}  // namespace kvd
