// The library's findings of a file: each at the offset of the bytes at fault, the same for any number of
// workers, and the bounded list of each code kept as one walk keeps it, however the walk is split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "contents/FileCheck.h"
#include "file/KvdFile.h"
#include "file/ReadReport.h"
#include "tools/writer/KvdWriter.h"

namespace {

namespace writer = kvdwriter;
using writer::Endian;

// Plants known faults in small generated files and compares what the checker reports with lists
// worked out from the writer's layout. Planted makes the content, TempFile puts it on disk,
// KvdFile opens it together with an OpenReport, and CheckFile takes both, so a file has to be
// opened with its report before it is checked. Listed cuts findings down to code and offset, so
// that two lists compare with one ==. The first test needs no file: it hands faults straight to
// Findings.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr std::size_t kSteps = 40;
const std::vector<std::string> kPose = {"x", "y", "z", "e0", "e1", "e2", "e3"};

struct Found {
    std::string code;
    std::uint64_t offset;
    bool operator==(const Found&) const = default;
};

// Keeps the order of the findings, so a comparison also fails on a finding that is present but out
// of place.
std::vector<Found> Listed(const kvdtool::Findings& findings) {
    std::vector<Found> listed;
    for (const kvdtool::Fault& fault : findings.Listed()) {
        listed.push_back({fault.code, fault.offset});
    }
    return listed;
}

TEST(Findings, PiecesAppendedInOrderKeepWhatOneWalkKeeps) {
    const std::vector<kvdtool::Fault> faults = {
        {"A", 10, "", "", ""}, {"B", 20, "", "", ""}, {"A", 30, "", "", ""}, {"A", 40, "", "", ""},
        {"B", 50, "", "", ""}, {"C", 60, "", "", ""}, {"A", 70, "", "", ""}, {"B", 80, "", "", ""},
    };
    // A occurs four times, B three times and C once: a limit of 1 cuts A and B, 3 cuts A alone. At
    // 0 the list is not bounded.
    for (const std::uint64_t most : {0u, 1u, 2u, 3u}) {
        kvdtool::Findings whole(most);
        for (const kvdtool::Fault& fault : faults) {
            whole.Add(fault);
        }
        // Every split into three pieces, some of them empty.
        for (std::size_t first = 0; first <= faults.size(); ++first) {
            for (std::size_t second = first; second <= faults.size(); ++second) {
                kvdtool::Findings joined(most);
                // Half-open ranges over the faults: first 3 and second 5 give 0 to 2, 3 to 4 and 5
                // to 7. Equal bounds give an empty piece.
                for (const auto& [from, to] :
                     {std::pair{std::size_t{0}, first}, {first, second}, {second, faults.size()}}) {
                    kvdtool::Findings piece(most);
                    for (std::size_t k = from; k < to; ++k) {
                        piece.Add(faults[k]);
                    }
                    // Each piece has applied the limit only to its own faults, so joining has to
                    // apply it again: at 1, two pieces may each list an A.
                    joined.Append(piece);
                }
                EXPECT_EQ(Listed(joined), Listed(whole)) << most << " " << first << " " << second;
                EXPECT_EQ(joined.Counts(), whole.Counts());
                // The total counts faults the limit keeps out of the list too: 8 even at a limit
                // of 1.
                EXPECT_EQ(joined.Total(), faults.size());
            }
        }
    }
}

// Rigid parts whose values turn NaN in many steps, and Euler parameters far from unit length in one.
writer::FileContent Planted(Endian endian, std::size_t steps) {
    writer::FileContent content;
    content.endian = endian;
    content.blocks = {{-10000, "Parts", kPose, {{"Crank", 7}, {"Slider", 8}}}};
    for (std::size_t k = 0; k < steps; ++k) {
        writer::StepContent step;
        step.time = 0.5f * static_cast<float>(k);
        // Two members of seven values each, so component c of member m is at 7 * m + c: index 2 is
        // z of the first, 10 is e0 of the second.
        step.values = {1, 2, 3, 1, 0, 0, 0, 4, 5, 6, 1, 0, 0, 0};
        if (k % 3 == 1) {
            step.values[2] = kNan;  // Crank's z
        }
        // Step 4 also meets the condition above (4 % 3 is 1), so it holds both faults.
        if (k == 4) {
            step.values[10] = 2.0f;  // Slider's e0: length 2
        }
        content.steps.push_back(step);
    }
    return content;
}

TEST(FileCheck, EachFindingStandsAtItsBytesForAnyNumberOfWorkers) {
    for (const Endian endian : {Endian::Little, Endian::Big}) {
        const writer::FileContent content = Planted(endian, kSteps);
        const writer::Layout layout = writer::LayoutOf(content);
        const writer::TempFile file(content);
        std::vector<Found> expected;
        // Steps 1, 4, ... 37 give 13 findings and step 4 one more. Values take 4 bytes, so in step
        // 4 the NaN at byte 8 comes before the parameters at byte 40.
        for (std::size_t k = 1; k < kSteps; k += 3) {
            expected.push_back({"VALUE_NOT_FINITE", layout.DataOffset(k) + 2 * 4});
            if (k == 4) {
                expected.push_back({"EULER_NOT_UNIT", layout.DataOffset(4) + 10 * 4});
            }
        }
        for (const unsigned threads : {1u, 2u, 7u}) {
            kvd::OpenReport report;
            kvd::KvdFile opened(file.Path(), false, &report);
            std::size_t checked = 0;
            kvdtool::CheckSettings settings;
            // 0 lifts the limit, as the comparison needs the full list of 14.
            settings.maxPerCode = 0;
            settings.threads = threads;
            settings.progress = [&checked](std::size_t done, std::size_t steps) {
                // Progress may stand still but not fall, and must end at the full 40 steps,
                // whatever the number of workers.
                EXPECT_GE(done, checked);
                EXPECT_EQ(steps, kSteps);
                checked = done;
            };
            const kvdtool::FileCheck check = kvdtool::CheckFile(opened, report, settings);
            EXPECT_EQ(check.reach, kvdtool::CheckReach::Whole);
            EXPECT_EQ(Listed(check.findings), expected) << threads;
            EXPECT_EQ(checked, kSteps);
            const kvdtool::Fault first = check.findings.Listed().front();
            EXPECT_EQ(first.step, 1u);
            // Exact comparison holds because 0.5 times a small whole number has no rounding in a
            // float.
            EXPECT_EQ(first.time, 0.5f);
        }
    }
}

TEST(FileCheck, AFileNotReadThroughHoldsTheFindingThatSaysWhy) {
    writer::FileContent refused = Planted(Endian::Little, 3);
    // Two faults in one file: the expected list has a code for each, so the first must not hide
    // the second.
    refused.headerReal1 = -1.0f;
    refused.blocks[0].memberCount = -1;
    writer::FileContent cut = Planted(Endian::Big, 3);
    cut.truncateAt = 14;
    const writer::TempFile refusedFile(refused);
    const writer::TempFile cutFile(cut);
    const struct {
        std::string path;
        kvdtool::CheckReach reach;
        std::vector<std::string> codes;
    } cases[] = {
        {writer::MissingPath(), kvdtool::CheckReach::Unopened, {"CANNOT_OPEN"}},
        {cutFile.Path(), kvdtool::CheckReach::NotKvd, {"HEADER_SHORT"}},
        {refusedFile.Path(), kvdtool::CheckReach::Refused, {"PROBE_REFUSES_REAL", "CATALOGUE_NEGATIVE"}},
    };
    for (const auto& [path, reach, codes] : cases) {
        kvd::OpenReport report;
        kvd::KvdFile opened(path, false, &report);
        // The file object is passed even where opening failed, so CheckFile has to give a finding
        // without any step to read.
        const kvdtool::FileCheck check = kvdtool::CheckFile(opened, report, {});
        EXPECT_EQ(check.reach, reach) << path;
        std::vector<std::string> found;
        for (const kvdtool::Fault& fault : check.findings.Listed()) {
            found.push_back(fault.code);
        }
        EXPECT_EQ(found, codes) << path;
    }
}

}  // namespace
