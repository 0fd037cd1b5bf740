// Every kept fuzz reproducer and every seed file, driven the way the fuzz targets drive their inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/DriveReader.h"
#include "fuzz/SeedCorpus.h"

namespace {

using kvdfuzz::DriveInput;
using kvdfuzz::DriveReport;
using kvdfuzz::Target;

std::vector<std::filesystem::path> Reproducers() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KVD_REGRESSION_CORPUS)) {
        if (entry.is_regular_file() && entry.path().extension() == ".kvd") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExpectClean(const std::vector<std::uint8_t>& bytes, Target target) {
    const DriveReport report = DriveInput(bytes.data(), bytes.size(), target);
    EXPECT_TRUE(report.Clean()) << report.Describe();
}

TEST(RegressionCorpus, EveryReproducerDrivesCleanlyThroughBothTargets) {
    for (const std::filesystem::path& file : Reproducers()) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<std::uint8_t> bytes = Contents(file);
        ExpectClean(bytes, Target::Probe);
        ExpectClean(bytes, Target::Open);
    }
}

// Each whole seed is a file the reader opens with the steps it was written with; a seed that no
// longer does would start the fuzzers from nothing worth mutating.
TEST(SeedCorpus, EverySeedDrivesCleanlyAndWholeOnesOpenWithTheirSteps) {
    const std::vector<kvdfuzz::Seed> seeds = kvdfuzz::SeedCorpus();
    ASSERT_FALSE(seeds.empty());
    for (const kvdfuzz::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const DriveReport probed = DriveInput(seed.bytes.data(), seed.bytes.size(), Target::Probe);
        EXPECT_TRUE(probed.Clean()) << probed.Describe();
        const DriveReport report = DriveInput(seed.bytes.data(), seed.bytes.size(), Target::Open);
        EXPECT_TRUE(report.Clean()) << report.Describe();
        if (seed.steps) {
            EXPECT_TRUE(report.valid);
            EXPECT_EQ(report.steps, *seed.steps);
            EXPECT_EQ(report.simulations, *seed.steps == 0 ? 0 : static_cast<int>(*seed.steps) - 1);
        }
    }
}

}  // namespace
