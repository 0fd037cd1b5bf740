// The fuzzers' starting files, written by the fixture writer: every block kind, both byte orders and
// versions, whole, cut short and padded.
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

}  // namespace kvdfuzz
