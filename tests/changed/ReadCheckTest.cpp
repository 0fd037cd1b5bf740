// The check every read of the tools and the Python module ends with: what each change of the file shows
// as, and the library's reads with a change at every read they make, which hand over nothing the file did
// not hold when it was opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contents/HostValues.h"
#include "contents/ReadFailure.h"
#include "file/KvdFile.h"
#include "tests/changeseam/ChangeSeam.h"
#include "tools/writer/KvdWriter.h"

namespace changedtest {
namespace {

using changeseam::Change;
using kvdtool::ReadFailure;
using kvdtool::RecordsRead;
using kvdtool::ThrowIfChanged;

constexpr std::size_t kSteps = 40;

std::vector<std::string> Pose() { return {"x", "y", "z", "e0", "e1", "e2", "e3"}; }

// Two rigid parts, marker forces and a flexible body, each value its own; the times shifted by
// timeShift, the values by valueShift; record stepAt (when given) carrying the step number 99.
kvdwriter::FileContent Content(kvdwriter::Endian endian, float timeShift = 0.0f, float valueShift = 0.0f,
                               std::optional<std::size_t> stepAt = std::nullopt) {
    std::vector<std::string> flexible = Pose();
    flexible.insert(flexible.end(), {"q/1", "q/2"});
    kvdwriter::FileContent content;
    content.endian = endian;
    content.blocks = {
        {-10000, "Parts", Pose(), {{"Crank", 2}, {"Slider", 4}}},
        {4, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz"}, {{"Pin", 101}}},
        {-9000, "Rod", flexible, {{"Rod", 12}}},
    };
    const std::size_t values = kvdwriter::ValueCount(content.blocks);
    for (std::size_t k = 0; k < kSteps; ++k) {
        kvdwriter::StepContent step;
        step.time = 0.025f * static_cast<float>(k) + timeShift;
        const float turn = 0.05f * static_cast<float>(k);
        for (std::size_t v = 0; v < values; ++v) {
            step.values.push_back(0.001f * static_cast<float>(v + k) + valueShift);
        }
        // Unit rotations about z for the poses' Euler parameters (of the parts, then of the rod).
        for (const std::size_t at : {std::size_t{3}, std::size_t{10}, std::size_t{23}}) {
            step.values[at] = std::cos(turn);
            step.values[at + 1] = 0.0f;
            step.values[at + 2] = 0.0f;
            step.values[at + 3] = std::sin(turn);
        }
        if (stepAt && *stepAt == k) {
            step.stepNumber = 99;
        }
        content.steps.push_back(step);
    }
    return content;
}

// Written long ago, as result files are, so any write since moves its modification time.
void Backdate(const std::string& path) {
    const timespec written[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), written, 0), 0);
}

struct Written {
    explicit Written(const kvdwriter::FileContent& content) : bytes(kvdwriter::Build(content, &layout)), file(bytes) {
        Backdate(file.Path());
    }
    kvdwriter::Layout layout;
    std::vector<unsigned char> bytes;
    kvdwriter::TempFile file;
};

// Overwrites the file in place with bytes, then gives it back its modification time.
void RewriteKeepingTime(const std::string& path, const std::vector<unsigned char>& bytes) {
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(kvdwriter::WriteFile(path, bytes));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::optional<kvdtool::Fault> FaultOf(kvd::KvdFile& file, RecordsRead records) {
    try {
        ThrowIfChanged(file, records);
    } catch (const ReadFailure& failure) {
        EXPECT_EQ(failure.Path(), file.stream.path);
        EXPECT_STREQ(failure.what(), failure.Detail().message.c_str());
        return failure.Detail();
    }
    return std::nullopt;
}

TEST(ReadCheck, EachChangeShowsAsWhatShowedIt) {
    for (const kvdwriter::Endian endian : {kvdwriter::Endian::Little, kvdwriter::Endian::Big}) {
        const Written before(Content(endian));
        const kvdwriter::Layout& layout = before.layout;
        const std::uint64_t end = layout.RecordOffset(kSteps) - 4;  // the index ends at the last data block's end
        const std::uint64_t cut = layout.RecordOffset(10) + 6;
        const struct {
            const char* what;
            std::function<void(const std::string&)> change;
            RecordsRead records;
            std::optional<kvdtool::Fault> fault;  // code CHANGED_WHILE_READ; nothing: no change shows
        } cases[] = {
            {"unchanged", [](const std::string&) {}, {0, kSteps, true}, std::nullopt},
            {"cut short",
             [&](const std::string& path) { std::filesystem::resize_file(path, cut); },
             {0, 5, true},
             kvdtool::Fault{"", cut, std::to_string(end) + " bytes, to the end of the index", std::to_string(cut) + " bytes",
                            ""}},
            {"rewritten with other values at the same times",
             [&](const std::string& path) { ASSERT_TRUE(kvdwriter::WriteFile(path, kvdwriter::Build(Content(endian, 0.0f, 1.0f)))); },
             {0, kSteps, true},
             kvdtool::Fault{"", 0, "the file as it was opened", "a write since: its modification time moved", ""}},
            {"rewritten at other times, its modification time given back",
             [&](const std::string& path) { RewriteKeepingTime(path, kvdwriter::Build(Content(endian, 0.5f))); },
             {6, 9, true},
             kvdtool::Fault{"", layout.RecordOffset(0), "time 0", "time 0.5", ""}},
            {"the same, a read without the reference step",
             [&](const std::string& path) { RewriteKeepingTime(path, kvdwriter::Build(Content(endian, 0.5f))); },
             {6, 9, false},
             kvdtool::Fault{"", layout.RecordOffset(6), "time 0.15", "time 0.65", ""}},
            {"the last record read rewritten with another step number, its modification time given back",
             [&](const std::string& path) { RewriteKeepingTime(path, kvdwriter::Build(Content(endian, 0.0f, 0.0f, 11))); },
             {5, 12, true},
             kvdtool::Fault{"", layout.DataOffset(11) + layout.frameBytes, "step number 12", "step number 99", ""}},
            {"a record the read did not take rewritten", 
             [&](const std::string& path) { RewriteKeepingTime(path, kvdwriter::Build(Content(endian, 0.0f, 0.0f, 7))); },
             {8, 12, true},
             std::nullopt},
            {"cut inside the records read, the size checked after them",
             [&](const std::string& path) { std::filesystem::resize_file(path, layout.DataOffset(3) + 8); },
             {2, 4, false},
             kvdtool::Fault{"", layout.DataOffset(3) + 8, std::to_string(end) + " bytes, to the end of the index",
                            std::to_string(layout.DataOffset(3) + 8) + " bytes", ""}},
            {"replaced: renamed over the path",
             [&](const std::string& path) {
                 const kvdwriter::TempFile other(kvdwriter::Build(Content(endian, 0.5f)));
                 std::filesystem::rename(other.Path(), path);
             },
             {0, kSteps, true},
             std::nullopt},
        };
        for (const auto& c : cases) {
            const kvdwriter::TempFile file(before.bytes);
            Backdate(file.Path());
            kvd::KvdFile opened(file.Path(), false);
            ASSERT_TRUE(opened.valid);
            ASSERT_EQ(opened.timeSteps.size(), kSteps);
            c.change(file.Path());
            const std::optional<kvdtool::Fault> fault = FaultOf(opened, c.records);
            const std::string where = std::string(c.what) + (endian == kvdwriter::Endian::Big ? ", big-endian" : "");
            ASSERT_EQ(fault.has_value(), c.fault.has_value()) << where;
            if (fault) {
                EXPECT_EQ(fault->code, "CHANGED_WHILE_READ") << where;
                EXPECT_EQ(fault->message, "changed while it was read") << where;
                EXPECT_EQ(fault->offset, c.fault->offset) << where;
                EXPECT_EQ(fault->expected, c.fault->expected) << where;
                EXPECT_EQ(fault->found, c.fault->found) << where;
            }
        }
    }
}

// kvd animate opens the file beside the plug-in: the path must still name the file it opened.
TEST(ReadCheck, APathRenamedOverIsAnotherFile) {
    const Written before(Content(kvdwriter::Endian::Little));
    kvd::KvdFile opened(before.file.Path(), false);
    ASSERT_TRUE(opened.valid);
    EXPECT_NO_THROW(kvdtool::ThrowIfReplaced(opened));
    const kvdwriter::TempFile other(before.bytes);
    std::filesystem::rename(other.Path(), before.file.Path());
    try {
        kvdtool::ThrowIfReplaced(opened);
        ADD_FAILURE() << "a file renamed over the path was taken for the one opened";
    } catch (const ReadFailure& failure) {
        EXPECT_EQ(failure.Detail().code, "CHANGED_WHILE_READ");
        EXPECT_STREQ(failure.what(), "changed while it was read");
    }
    // The file opened still reads as it was.
    EXPECT_NO_THROW(ThrowIfChanged(opened, {0, kSteps, true}));
}

bool SameValues(const kvdtool::SimulationValues& a, const kvdtool::SimulationValues& b) {
    if (a.index != b.index || a.rigidRead != b.rigidRead || a.flexibleRead != b.flexibleRead ||
        a.bodies.size() != b.bodies.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.bodies.size(); ++k) {
        const kvdtool::BodyValues& x = a.bodies[k];
        const kvdtool::BodyValues& y = b.bodies[k];
        if (x.id != y.id || std::memcmp(x.translation, y.translation, sizeof x.translation) != 0 ||
            std::memcmp(x.angles, y.angles, sizeof x.angles) != 0 || x.modalValues != y.modalValues) {
            return false;
        }
    }
    return true;
}

// The host's values of every simulation in order, as kvd diff and the Python module read them, until a
// read stops; how many were handed over before.
std::size_t ReadAll(kvd::KvdFile& file, std::vector<kvdtool::SimulationValues>& out, std::optional<ReadFailure>& stopped) {
    out.clear();
    try {
        for (std::size_t i = 0; i < kvdtool::SimulationCount(file); ++i) {
            kvdtool::SimulationValues values;
            kvdtool::ReadSimulation(file, i, values);
            out.push_back(values);
        }
    } catch (const ReadFailure& failure) {
        stopped = failure;
    }
    return out.size();
}

// A change at each read the library's walk makes, in turn, through the seam this program arms: the walk
// stops at the first simulation read after the change, and every one handed over before is the file's
// as it was opened; a file renamed over the path is read to the end as it was opened.
TEST(ReadCheck, TheHostValuesStopAtAnyReadAfterAChange) {
    const Written before(Content(kvdwriter::Endian::Big));
    const kvdwriter::TempFile sameTimes(kvdwriter::Build(Content(kvdwriter::Endian::Big, 0.0f, 1.0f)));
    const kvdwriter::TempFile otherTimes(kvdwriter::Build(Content(kvdwriter::Endian::Big, 0.5f, 1.0f)));
    std::vector<kvdtool::SimulationValues> clean;
    std::uint64_t reads = 0;
    {
        kvd::KvdFile file(before.file.Path(), false);
        changeseam::Arm({before.file.Path(), 0, Change::Truncate, 0, "", ""});
        std::optional<ReadFailure> stopped;
        ASSERT_EQ(ReadAll(file, clean, stopped), kSteps - 1);
        ASSERT_FALSE(stopped);
        reads = changeseam::Reads();
        changeseam::Disarm();
    }
    ASSERT_GE(reads, 2 * (kSteps - 1)) << "a walk reads a step and then checks it";
    const struct {
        const char* what;
        Change change;
        std::string source;
    } changes[] = {
        {"truncated", Change::Truncate, ""},
        {"rewritten", Change::Rewrite, sameTimes.Path()},
        {"rewritten keeping its time", Change::RewriteKeepingTime, otherTimes.Path()},
        {"replaced", Change::Replace, sameTimes.Path()},
        {"a read failed", Change::FailRead, ""},
    };
    for (const auto& c : changes) {
        // Every read after the open takes its turn.
        for (std::uint64_t at = 1; at <= reads; ++at) {
            const kvdwriter::TempFile file(before.bytes);
            Backdate(file.Path());
            kvd::KvdFile opened(file.Path(), false);
            ASSERT_TRUE(opened.valid);
            changeseam::Arm({file.Path(), at, c.change, before.layout.RecordOffset(kSteps / 2), c.source, ""});
            std::vector<kvdtool::SimulationValues> read;
            std::optional<ReadFailure> stopped;
            const std::size_t handed = ReadAll(opened, read, stopped);
            const bool changed = changeseam::Changed();
            changeseam::Disarm();
            const std::string where = std::string(c.what) + " at read " + std::to_string(at);
            ASSERT_TRUE(changed) << where;
            for (std::size_t i = 0; i < handed; ++i) {
                EXPECT_TRUE(SameValues(read[i], clean[i])) << where << ": simulation " << i << " is not the file's";
            }
            if (c.change == Change::Replace) {
                EXPECT_FALSE(stopped) << where;
                EXPECT_EQ(handed, clean.size()) << where;
            } else if (c.change == Change::FailRead) {
                ASSERT_TRUE(stopped) << where;
                EXPECT_EQ(stopped->Detail().code, "READ_FAILED") << where;
                EXPECT_EQ(stopped->Error(), EIO) << where;
                EXPECT_STREQ(stopped->what(), std::strerror(EIO)) << where;
            } else {
                ASSERT_TRUE(stopped) << where;
                EXPECT_EQ(stopped->Detail().code, "CHANGED_WHILE_READ") << where;
            }
        }
    }
}

}  // namespace
}  // namespace changedtest
