// One result file as the Python module holds it: the reader's file and what it reported at the open,
// with the reads the module offers, each filling memory its caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "file/ReadReport.h"
#include "contents/BlockSeries.h"
#include "contents/HostValues.h"
#include "contents/Fault.h"

namespace kvdpython {

// A body the host receives records for, as the module lists it.
struct BodyInfo {
    bool flexible = false;
    std::int32_t id = 0;
    std::string name;                 // the member's name as kvd writes it
    std::size_t block = 0;            // the catalogue block it belongs to
    std::vector<std::int64_t> modes;  // flexible bodies: the mode numbers of their block
};

// The values of one id over every simulation, into arrays of the simulation count's rows.
struct MotionArrays {
    float* translation = nullptr;  // rows of 3
    float* rotation = nullptr;     // rows of 3
    float* modes = nullptr;        // rows of modeCount; null for a rigid part
    std::size_t modeCount = 0;
};

class OpenedFile {
public:
    // Opens path (bytes as the system takes them) as the reader opens a result.
    explicit OpenedFile(const std::string& path);

    const kvd::KvdFile& File() const { return file; }
    const kvd::OpenReport& Report() const { return report; }
    bool Opened() const { return file.stream.handle != nullptr; }
    // What keeps the path from being opened, as kvd words it.
    std::string UnopenedText() const;
    // Why the reader refused the file.
    kvdtool::Fault Refusal() const { return kvdtool::RefusalFault(report); }
    // Why the index ended before the announced steps; nothing when it holds them all.
    std::optional<kvdtool::Fault> IndexEndedEarly() const;
    // kvd's warning of that, without its "warning: "; empty when the index holds every announced step.
    std::string IndexShortText() const;
    const char* ByteOrder() const;

    std::size_t Simulations() const { return kvdtool::SimulationCount(file); }
    const std::vector<BodyInfo>& Bodies() const { return bodies; }
    // The members of the marker-force block the frame reader reads: (id, name).
    std::vector<std::pair<std::int32_t, std::string>> Markers() const;

    // The index of the first body of the list with this kind and id, or nothing.
    std::optional<std::size_t> FindBody(bool flexible, std::int32_t id) const;
    // The host's values of bodies()[body] at every simulation, read through the member reader; a row
    // the host receives nothing for is NaN.
    void ReadMotion(std::size_t body, const MotionArrays& out);
    // Every body's values at every simulation: translation and rotation rows of bodies().size() * 3
    // per simulation, and per flexible id (in the order of flexibleIds) its modes.
    void ReadAll(float* translation, float* rotation, const std::vector<std::int32_t>& flexibleIds,
                 const std::vector<float*>& modes);
    // The marker forces (or moments) of every simulation: markers * 3 values each.
    void ReadMarkers(bool moments, float* out);
    // The frame of index entry entry, or null; the lock must be held while it is used.
    const kvd::FrameRecord* Frame(std::uint64_t entry) { return file.FrameAtIndex(entry); }
    // The values the file stores for catalogue block block at index entry entry, as kvd frame shows a block
    // the frame reader passes over; the lock must be held.
    std::vector<float> Stored(std::size_t block, std::size_t entry) {
        std::vector<float> values;
        kvdtool::BlockSeries(file, block).Read({&entry, 1}, values);
        return values;
    }

    // Reads on one file run one at a time; the module takes this while the interpreter's lock is released.
    std::mutex& Lock() { return lock; }

private:
    kvd::OpenReport report;
    kvd::KvdFile file;
    std::vector<BodyInfo> bodies;
    std::mutex lock;
};

}  // namespace kvdpython
