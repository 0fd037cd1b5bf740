// kvd_fuzz_seeds [--pairs] FOLDER: writes the seed files (with --pairs, the comparison's pairs) into
// FOLDER, one .Kvd file per seed.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "fuzz/SeedCorpus.h"
#include "tools/writer/KvdWriter.h"

// Turns the chosen seed list into files, creating the folder first and stopping at the first file
// that cannot be written, with earlier ones left in place. Exit status 2 means wrong usage, 1 a
// folder or write failure.
int main(int argc, char** argv) {
    // Needs both arguments, so a lone --pairs is taken as the folder's name.
    const bool pairs = argc == 3 && std::string_view(argv[1]) == "--pairs";
    if (argc != 2 && !pairs) {
        std::fprintf(stderr, "usage: %s [--pairs] FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[argc - 1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Tests the error code because create_directories also returns false when the folder already
    // exists.
    if (error) {
        std::fprintf(stderr, "%s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    std::size_t written = 0;
    for (const kvdfuzz::Seed& seed : pairs ? kvdfuzz::PairSeeds() : kvdfuzz::SeedCorpus()) {
        const std::filesystem::path path = folder / (seed.name + ".Kvd");
        if (!kvdwriter::WriteFile(path.string(), seed.bytes)) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%zu seed files in %s\n", written, folder.c_str());
    return 0;
}
