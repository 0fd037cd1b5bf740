// The two files of one comparison input, and the input that holds two given files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "file/FormatFacts.h"

namespace kvdfuzz {

// The input's bytes as a number, so a drive can vary what it does with the input.
inline std::uint64_t Variation(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
    }
    return hash;
}

struct FilePair {
    std::vector<std::uint8_t> a;
    std::vector<std::uint8_t> b;
};

// When the input's last four bytes, least significant first, give a length n no greater than what
// precedes them: the first n bytes, and the rest before those four. Otherwise the whole input and a
// copy with three bits flipped where the input says, past the header, so the copy mostly opens and
// differs in its catalogue, index, times or values.
inline FilePair SplitPair(const std::uint8_t* data, std::size_t size) {
    FilePair pair;
    if (size >= 4) {
        const std::size_t rest = size - 4;
        const std::uint32_t first = std::uint32_t{data[rest]} | std::uint32_t{data[rest + 1]} << 8 |
                                    std::uint32_t{data[rest + 2]} << 16 | std::uint32_t{data[rest + 3]} << 24;
        if (first <= rest) {
            pair.a.assign(data, data + first);
            pair.b.assign(data + first, data + rest);
            return pair;
        }
    }
    pair.a.assign(data, data + size);
    pair.b = pair.a;
    std::uint64_t state = Variation(data, size);
    for (int k = 0; k < 3 && size > kvd::kHeaderBytes; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t at = kvd::kHeaderBytes + static_cast<std::size_t>((state >> 33) % (size - kvd::kHeaderBytes));
        pair.b[at] = static_cast<std::uint8_t>(pair.b[at] ^ (1u << ((state >> 29) & 7u)));
    }
    return pair;
}

// The input SplitPair parts into a and b.
inline std::vector<std::uint8_t> JoinPair(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::vector<std::uint8_t> joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    const auto first = static_cast<std::uint32_t>(a.size());
    for (int shift = 0; shift < 32; shift += 8) {
        joined.push_back(static_cast<std::uint8_t>(first >> shift));
    }
    return joined;
}

}  // namespace kvdfuzz
