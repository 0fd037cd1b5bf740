// Every subcommand that walks the steps writes as it reads: a file a hundred times longer costs no
// more than what the reader keeps per step (its index of 16 bytes, one for all threads) and, for animate, what the
// host's framework keeps of each simulation it handed over, although the output is tens of megabytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

struct Walk {
    std::vector<std::string> arguments;  // FILE stands for the file
    long bytesPerStep;                   // what may be kept of each step, the allocator's slack included
};

long PeakKilobytes(const std::vector<std::string>& arguments, std::int32_t steps) {
    const kvdwriter::TempFile file(std::vector<unsigned char>{});
    const kvdwriter::TempFile netcdf(std::vector<unsigned char>{}, ".nc");
    WriteLongFile(file.Path(), steps);
    std::vector<std::string> words = arguments;
    for (std::string& word : words) {
        word = word == "FILE" ? file.Path() : word == "FILE.nc" ? netcdf.Path() : word;
    }
    const KvdRun run = RunKvdMeasured(words);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.peakKilobytes;
}

TEST(Memory, StaysFlatWhateverTheFileLength) {
    const Walk walks[] = {
        {{"export", "FILE", "--format", "json", "--out", "/dev/null", "--threads", "1"}, 128},
        {{"export", "FILE", "--out", "/dev/null", "--threads", "1"}, 128},
        {{"export", "FILE", "--format", "json", "--out", "/dev/null", "--threads", "4"}, 128},
        {{"export", "FILE", "--out", "/dev/null", "--threads", "4"}, 128},
#ifdef KVD_EXPORT_NETCDF
        // A window of simulations, one chunk of each body's values, grows with the steps up to its bound.
        {{"export", "FILE", "--out", "FILE.nc", "--threads", "1"}, 128},
        {{"export", "FILE", "--out", "FILE.nc", "--threads", "4"}, 128},
#endif
        {{"check", "FILE", "--threads", "4"}, 128},
        {{"info", "FILE", "--json"}, 128},
        {{"info", "FILE", "--steps"}, 128},
        {{"check", "FILE"}, 128},
        // The framework keeps every simulation object it handed over, as the host does.
        {{"animate", "FILE", "--json"}, 400},
        {{"animate", "FILE"}, 400},
    };
    for (const Walk& walk : walks) {
        constexpr std::int32_t kShort = 10000;  // pieces enough for every worker
        constexpr std::int32_t kLong = 40000;
        const long small = PeakKilobytes(walk.arguments, kShort);
        const long large = PeakKilobytes(walk.arguments, kLong);
        EXPECT_LT((large - small) * 1024, (kLong - kShort) * walk.bytesPerStep + 2 * 1024 * 1024)
            << walk.arguments[0] << " " << walk.arguments.back() << ": peak " << small << " kB for " << kShort
            << " steps, " << large << " kB for " << kLong;
    }
}

#ifdef KVD_EXPORT_NETCDF
// The demo mechanism over 160,000 steps exports to netCDF within twice what 40 steps take and 16 MiB: the
// window of simulations held is bounded by the chunks' size, whatever the file's length.
TEST(Memory, NetcdfExportOfTheLongSampleStaysWithinItsWindow) {
    long peak[2] = {0, 0};
    const int steps[2] = {40, 160000};
    for (int k = 0; k < 2; ++k) {
        const kvdwriter::TempFile file(std::vector<unsigned char>{});
        const kvdwriter::TempFile netcdf(std::vector<unsigned char>{}, ".nc");
        ASSERT_EQ(RunKvd({"sample", file.Path(), "--steps", std::to_string(steps[k])}).status, 0);
        const KvdRun run = RunKvdMeasured({"export", file.Path(), "-o", netcdf.Path()});
        ASSERT_EQ(run.status, 0) << run.err;
        peak[k] = run.peakKilobytes;
    }
    EXPECT_LT(peak[1], 2 * peak[0] + 16 * 1024)
        << "peak " << peak[0] << " kB for 40 steps, " << peak[1] << " kB for 160000";
}
#endif

}  // namespace
}  // namespace examinetest
