// Header probe and full-mode header handling: byte order, versions, probe requirements, close notices.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "entry/ReaderEntry.h"
#include "file/KvdFile.h"
#include "rxFileCacheClearer.h"
#include "tools/writer/KvdWriter.h"

namespace {

using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// Writes small files with chosen header values and checks what the probe and the full opening make
// of them. The parameterised tests run once per byte order, with the order passed into the file
// builder. Notices collect in one process-wide list, which the fixture clears before each test and
// some tests clear again between openings. The last test builds its bytes by hand, so byte order
// detection is also checked without the writer.
FileContent OneBlockFile(Endian endian, std::int32_t version = 2) {
    FileContent content;
    content.endian = endian;
    content.version = version;
    content.blocks = {{-10000, "Body", {"x", "y", "z"}, {{"P1", 7}}}};
    content.steps = {{0.0f, {1.0f, 2.0f, 3.0f}}};
    return content;
}

class ProbeTest : public ::testing::TestWithParam<Endian> {
protected:
    void SetUp() override { rxFileCacheClearer::GetInstance()->ClearFileNames(); }
    // Returns a reference to the live list, so a call after an opening sees the names added since
    // the last clearing.
    static const std::vector<std::string>& Notices() { return rxFileCacheClearer::GetInstance()->FileNames(); }
};

TEST_P(ProbeTest, AcceptsBothVersionsInEitherByteOrder) {
    for (const std::int32_t version : {2, 3}) {
        const TempFile file(OneBlockFile(GetParam(), version));
        EXPECT_TRUE(kvd::ProbeResultFile(file.Path().c_str())) << "version " << version;
        const kvd::KvdFile opened(file.Path(), false);
        EXPECT_TRUE(opened.valid);
        // Swapping is expected for big-endian files alone, which presumes that the tests run on a
        // little-endian machine.
        EXPECT_EQ(opened.stream.swapBytes, GetParam() == Endian::Big);
    }
}

TEST_P(ProbeTest, HeaderRequirements) {
    struct Case {
        const char* what;
        float real1;
        float real2;
        std::int32_t stepCount;
        std::int32_t blockCount;
        bool accepted;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The reals must pass a test like value >= 0: negative zero compares equal to zero and passes,
    // infinity passes, and NaN fails because comparisons with it are false. Both counts must be at
    // least 1.
    const Case cases[] = {
        {"zeros", 0.0f, 0.0f, 1, 1, true},
        {"negative zero passes", -0.0f, -0.0f, 1, 1, true},
        {"first real negative", -1.0f, 0.0f, 1, 1, false},
        {"second real negative", 0.0f, -1.0f, 1, 1, false},
        {"first real NaN", nan, 0.0f, 1, 1, false},
        {"second real NaN", 0.0f, nan, 1, 1, false},
        {"infinite reals pass", std::numeric_limits<float>::infinity(), 1.0f, 1, 1, true},
        {"no steps", 0.0f, 0.0f, 0, 1, false},
        {"negative steps", 0.0f, 0.0f, -1, 1, false},
        {"no blocks", 0.0f, 0.0f, 1, 0, false},
        {"negative blocks", 0.0f, 0.0f, 1, -5, false},
    };
    for (const Case& c : cases) {
        // Just the four header values vary; the block and the step of the base content stay the
        // same, so a refusal comes from the header.
        FileContent content = OneBlockFile(GetParam());
        content.headerReal1 = c.real1;
        content.headerReal2 = c.real2;
        content.stepCount = c.stepCount;
        content.blockCount = c.blockCount;
        const TempFile file(content);
        EXPECT_EQ(kvd::ProbeResultFile(file.Path().c_str()), c.accepted) << c.what;
    }
}

TEST_P(ProbeTest, RejectsOtherVersionsInBothModes) {
    // The last value is 0x02000001. Little-endian it is stored as 01 00 00 02, which ends like a
    // big-endian version 2, so looking at one byte of the word would accept it. The whole word has
    // to match.
    for (const std::int32_t version : {0, 1, 4, -1, 0x02000000 + 1}) {
        const TempFile file(OneBlockFile(GetParam(), version));
        EXPECT_FALSE(kvd::ProbeResultFile(file.Path().c_str())) << version;
        const kvd::KvdFile opened(file.Path(), false);
        EXPECT_FALSE(opened.valid) << version;
        // A rejected version leaves the swap flag false, even when the file was written
        // big-endian.
        EXPECT_FALSE(opened.stream.swapBytes) << version;
        EXPECT_TRUE(opened.entities.empty());
    }
}

TEST_P(ProbeTest, FilesShorterThanTheHeaderAreRejected) {
    const std::vector<unsigned char> whole = kvdwriter::Build(OneBlockFile(GetParam()));
    // Tries each length from 0 up to one byte short of the header, so a cut inside any header
    // field is covered.
    for (std::size_t size = 0; size < kvd::kHeaderBytes; ++size) {
        const TempFile file(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(size)));
        EXPECT_FALSE(kvd::ProbeResultFile(file.Path().c_str())) << size;
        EXPECT_FALSE(kvd::KvdFile(file.Path(), false).valid) << size;
    }
}

TEST_P(ProbeTest, ProbeModeReadsNothingButTheHeader) {
    const TempFile file(OneBlockFile(GetParam()));
    const kvd::KvdFile probed(file.Path(), true);
    EXPECT_TRUE(probed.valid);
    EXPECT_TRUE(probed.entities.empty());
    EXPECT_TRUE(probed.timeSteps.empty());
    // The header is fetched in a single read call, and nothing after it is read.
    EXPECT_EQ(probed.stream.ReadCalls(), 1u);
}

TEST_P(ProbeTest, FullModeIgnoresTheProbeRequirements) {
    FileContent content = OneBlockFile(GetParam());
    // These two values each fail the probe, yet the full opening accepts the file. It still reads
    // the block, and the step list is empty although the content holds one step.
    content.stepCount = 0;
    content.headerReal1 = -1.0f;
    const TempFile file(content);
    EXPECT_FALSE(kvd::ProbeResultFile(file.Path().c_str()));
    const kvd::KvdFile opened(file.Path(), false);
    EXPECT_TRUE(opened.valid);
    EXPECT_EQ(opened.entities.size(), 1u);
    EXPECT_TRUE(opened.timeSteps.empty());
}

TEST_P(ProbeTest, EveryOpenedFileIsAnnouncedOnceWithItsExactPath) {
    const TempFile good(OneBlockFile(GetParam()));
    // Version 7 and the empty file are both rejected, but they could be opened, and that is what
    // earns a notice.
    const TempFile bad(OneBlockFile(GetParam(), 7));
    const TempFile empty(std::vector<unsigned char>{});
    for (const TempFile* file : {&good, &bad, &empty}) {
        rxFileCacheClearer::GetInstance()->ClearFileNames();
        kvd::ProbeResultFile(file->Path().c_str());
        EXPECT_EQ(Notices(), std::vector<std::string>{file->Path()});
        // The KvdFile below lives in its own scope, so it is destroyed before the list is compared
        // and a notice given at closing is counted.
        rxFileCacheClearer::GetInstance()->ClearFileNames();
        { const kvd::KvdFile opened(file->Path(), false); }
        EXPECT_EQ(Notices(), std::vector<std::string>{file->Path()});
    }
}

TEST_P(ProbeTest, MissingFileIsNeitherReadNorAnnounced) {
    const std::string missing = kvdwriter::MissingPath();
    EXPECT_FALSE(kvd::ProbeResultFile(missing.c_str()));
    {
        const kvd::KvdFile opened(missing, false);
        EXPECT_FALSE(opened.valid);
        EXPECT_EQ(opened.stream.handle, nullptr);
        EXPECT_EQ(opened.stream.path, missing);
        // The cache state is set up even without a file: stamp 0 marks an empty slot, and the use
        // counter starts at 1.
        EXPECT_EQ(opened.slotStamps, (std::array<std::uint32_t, 3>{0, 0, 0}));
        EXPECT_EQ(opened.useCounter, 1u);
    }
    EXPECT_TRUE(Notices().empty());
}

TEST_P(ProbeTest, NoClearerMeansNoNotice) {
    const TempFile file(OneBlockFile(GetParam()));
    // Availability is process-wide state. The check that follows is an EXPECT, which does not
    // leave the test on failure, so the line that restores it is always reached.
    rxFileCacheClearer::SetAvailable(false);
    EXPECT_TRUE(kvd::ProbeResultFile(file.Path().c_str()));
    rxFileCacheClearer::SetAvailable(true);
    EXPECT_TRUE(Notices().empty());
}

// Each TEST_P runs twice, and the lambda makes the order part of the test name.
INSTANTIATE_TEST_SUITE_P(ByteOrders, ProbeTest, ::testing::Values(Endian::Little, Endian::Big),
                         [](const auto& info) { return info.param == Endian::Little ? "Little" : "Big"; });

TEST(ProbeBytes, LeadingBytesDecideTheByteOrder) {
    struct Case {
        std::vector<unsigned char> head;
        bool accepted;
        bool swapped;
    };
    // The bytes 00 00 00 02 read as 0x02000000 on a little-endian machine, which is no known
    // version; swapped they give 2, so the file is accepted with swapping on. 00 00 00 04 fits
    // neither way and leaves swapping off.
    const Case cases[] = {
        {{0x02, 0, 0, 0}, true, false}, {{0x03, 0, 0, 0}, true, false},  {{0, 0, 0, 0x02}, true, true},
        {{0, 0, 0, 0x03}, true, true},  {{0x01, 0, 0, 0}, false, false}, {{0, 0, 0, 0x04}, false, false},
    };
    for (const Case& c : cases) {
        // Header reals 0, one step, one block, in the order the version word announces.
        std::vector<unsigned char> bytes = c.head;
        // The zero reals look alike in both orders; the counts differ, as 1 is stored 00 00 00 01
        // or 01 00 00 00. With the version word this makes 20 bytes.
        const std::vector<unsigned char> rest =
            c.swapped ? std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}
                      : std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        const TempFile file(bytes);
        const kvd::KvdFile probed(file.Path(), true);
        EXPECT_EQ(probed.valid, c.accepted) << int(c.head[0]) << int(c.head[3]);
        EXPECT_EQ(probed.stream.swapBytes, c.swapped) << int(c.head[0]) << int(c.head[3]);
    }
}

}  // namespace
