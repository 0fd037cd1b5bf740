// The fuzzers' starting files, written by the fixture writer: every block kind, both byte orders and
// versions, whole, cut short and padded; pairs of them for the comparison.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kvdfuzz {

struct Seed {
    std::string name;
    std::vector<unsigned char> bytes;
    std::optional<std::size_t> steps;  // index entries a full open finds; unset for cut files
};

std::vector<Seed> SeedCorpus();

// Inputs of the comparison target, each two files joined as SplitPair parts them: a file and a copy
// with values scaled, in the other byte order, with other times, modes or blocks.
std::vector<Seed> PairSeeds();

}  // namespace kvdfuzz
