// Drives the reader over one file the way the host does, checking what must hold for any file, hostile or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/heapmeter/HeapMeter.h"

namespace kvdfuzz {

using kvdheap::HeapPeaks;
using kvdheap::MeteredAllocator;
using kvdheap::MeteredPeaks;
using kvdheap::StartMetering;
using kvdheap::StopMetering;

// Heap the reader may hold because of a file of fileBytes bytes, as one block or all at once. Each item
// the catalogue announces is backed by file bytes (a block by 16, a component by 4, a member by 8, a
// record by 8); the dearest is a block, whose catalogue entry and decode plan take 264 heap bytes.
// An index entry costs 16 heap bytes per record, and the read window never outgrows the file. The
// constant covers the fixed-size objects of a result.
inline constexpr std::uint64_t kOpenHeapPerFileByte = 24;
inline constexpr std::uint64_t kOpenHeapConstant = 64 * 1024;
// From the open to the release: three cache slots (80 heap bytes per member, which the catalogue backs
// with 8 bytes, and 12 per modal value, which every record backs with 4), the records of one data set
// (up to 56 heap bytes per member), and one simulation with its label per 8-byte record.
inline constexpr std::uint64_t kDriveHeapPerFileByte = 48;
inline constexpr std::uint64_t kDriveHeapConstant = 64 * 1024;
// A probe holds nothing that grows with the file.
inline constexpr std::uint64_t kProbeHeapBytes = 16 * 1024;

// The tools' paths hold, beside the open and the three cache slots of a drive: a walk's own frame (80
// heap bytes per member, which the catalogue backs with 8 bytes), a body history's sources (160 heap
// bytes per member, up to twice that while their list grows) and the records of one read (about 90
// heap bytes each, per body of the id and simulation; a read spans fewer simulations the more bodies
// share the id, so the constant covers the thousand records of a single body's read).
// A comparison holds two files and is bounded by their bytes together.
inline constexpr std::uint64_t kToolHeapPerFileByte = 128;
inline constexpr std::uint64_t kToolHeapConstant = 256 * 1024;

std::uint64_t OpenHeapBound(std::uint64_t fileBytes);
std::uint64_t DriveHeapBound(std::uint64_t fileBytes);
std::uint64_t ToolHeapBound(std::uint64_t fileBytes);

struct DriveReport {
    std::uint64_t fileBytes = 0;   // the file's size when it was opened (the first file's, of two)
    std::uint64_t boundBytes = 0;  // the bytes the drive's heap bound is proportional to
    bool probeAccepted = false;
    bool opened = false;    // the full open ran (the open target only)
    bool valid = false;     // the opened file's valid flag
    std::size_t steps = 0;  // entries of the time-step index
    int simulations = 0;
    HeapPeaks probeHeap;
    HeapPeaks openHeap;               // while the result is made
    HeapPeaks driveHeap;              // from the open to the release of the result
    std::vector<std::string> faults;  // what did not hold; empty for a clean drive

    bool Clean() const { return faults.empty(); }
    std::string Describe() const;
};

// The probe alone, as the host asks it of every file it is shown.
DriveReport DriveProbe(const std::string& path);

// A drive that finds many faults reports the first ones; the rest add nothing.
inline constexpr std::size_t kFaultsKept = 16;

class Faults {
public:
    explicit Faults(DriveReport& report) : report(report) {}

    template <typename... Parts>
    void Add(const Parts&... parts) {
        if (report.faults.size() < kFaultsKept) {
            std::ostringstream text;
            (text << ... << parts);
            report.faults.push_back(text.str());
        }
    }

private:
    DriveReport& report;
};

// The drives' common checks: the file's size (0 when it has none), a heap bound, and the host's
// notices of closed files, which every drive counts for its own files only.
std::uint64_t FileSize(const std::string& path);
void CheckBound(const char* what, const HeapPeaks& peaks, std::uint64_t bound, Faults& faults);
void StartNotices();
// Each close of the file announces exactly its path; expected closes since StartNotices.
void CheckAnnounced(const std::string& path, std::size_t expected, Faults& faults);

// Probe, then a full open through the reader's entry with a metered host allocator; every frame by
// index forward, backward and index 0 again; every simulation's rigid and flexible displacement,
// force and moment data sets and modal queries through the framework; then the release.
// betweenOpenAndFrames, when given, runs after the open and before any frame is read (to change
// the file under the reader).
DriveReport DriveOpen(const std::string& path, const std::function<void()>& betweenOpenAndFrames = {});

// The member reader, the sequential walk and the body histories against the frame reader, value for
// value (DriveMembers.cpp).
DriveReport DriveMembers(const std::string& path, std::uint64_t variation);

// kvd diff's comparison of a file with itself and with another (DriveCompare.cpp).
DriveReport DriveCompare(const std::string& pathA, const std::string& pathB);

enum class Target { Probe, Open, Members, Compare };

// Writes the bytes to this process's scratch file (for Compare, the two files SplitPair parts it into) and
// drives it; the fuzz targets and the regression driver all come in here.
DriveReport DriveInput(const std::uint8_t* data, std::size_t size, Target target);

// Prints the faults and aborts, so a fuzzer counts the input as a finding.
void FailOnFaults(const DriveReport& report);

// A file of this process in memory-backed storage where there is one, removed when the object goes.
class ScratchFile {
public:
    // The scratch file's name is told apart by suffix, so a drive of two files has two.
    explicit ScratchFile(const std::string& suffix = "");
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's contents.
    void Write(const std::uint8_t* data, std::size_t size) const;
    const std::string& Path() const { return path; }

private:
    std::string path;
    int descriptor = -1;
};

}  // namespace kvdfuzz
