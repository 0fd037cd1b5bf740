// Every kept fuzz reproducer and every seed file, driven the way the fuzz targets drive their inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/DriveReader.h"
#include "fuzz/FilePair.h"
#include "fuzz/SeedCorpus.h"

namespace {

using kvdfuzz::DriveInput;
using kvdfuzz::DriveReport;
using kvdfuzz::Target;

// Every file of the corpus but its README is a reproducer; one under another name would be
// passed over without a word, so it is reported instead.
std::vector<std::filesystem::path> Reproducers() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KVD_REGRESSION_CORPUS)) {
        if (entry.path().filename() == "README.md") {
            continue;
        }
        EXPECT_TRUE(entry.is_regular_file() && entry.path().extension() == ".kvd")
            << entry.path() << " is in the corpus but not a .kvd file, so it would never be replayed";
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

constexpr Target kTargets[] = {Target::Probe, Target::Open, Target::Members, Target::Compare};

void ExpectClean(const std::vector<std::uint8_t>& bytes) {
    for (const Target target : kTargets) {
        const DriveReport report = DriveInput(bytes.data(), bytes.size(), target);
        EXPECT_TRUE(report.Clean()) << "target " << static_cast<int>(target) << ": " << report.Describe();
    }
}

// The seeds are replayed with the reproducers, so the test drives something even while no fault
// has been kept, and says how much it drove. Every file goes through every target, as run.sh replays them.
TEST(RegressionCorpus, EveryReproducerAndSeedDrivesCleanlyThroughEveryTarget) {
    std::size_t replayed = 0;
    for (const std::filesystem::path& file : Reproducers()) {
        SCOPED_TRACE(file.filename().string());
        ExpectClean(Contents(file));
        ++replayed;
    }
    const std::size_t reproducers = replayed;
    for (const std::vector<kvdfuzz::Seed>& seeds : {kvdfuzz::SeedCorpus(), kvdfuzz::PairSeeds()}) {
        for (const kvdfuzz::Seed& seed : seeds) {
            SCOPED_TRACE(seed.name);
            ExpectClean(seed.bytes);
            ++replayed;
        }
    }
    EXPECT_GT(replayed - reproducers, 0u) << "no seed was replayed";
    RecordProperty("reproducers", static_cast<int>(reproducers));
    RecordProperty("replayed", static_cast<int>(replayed));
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

// Each pair seed parts into two files the reader opens, so the comparison starts from real matches.
TEST(SeedCorpus, EveryPairSeedPartsIntoTwoFilesThatOpen) {
    const std::vector<kvdfuzz::Seed> seeds = kvdfuzz::PairSeeds();
    ASSERT_FALSE(seeds.empty());
    for (const kvdfuzz::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const kvdfuzz::FilePair pair = kvdfuzz::SplitPair(seed.bytes.data(), seed.bytes.size());
        for (const std::vector<std::uint8_t>* file : {&pair.a, &pair.b}) {
            const DriveReport report = DriveInput(file->data(), file->size(), Target::Open);
            EXPECT_TRUE(report.Clean()) << report.Describe();
            EXPECT_TRUE(report.valid);
        }
    }
}

}  // namespace
