// One result file as the Python module holds it: the reader's file, what it reported at the open, and the
// library's list of the host's bodies, made once. The module's reads are the library's (contents/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contents/BodyList.h"
#include "contents/Fault.h"
#include "contents/HostValues.h"
#include "contents/MotionNeighbours.h"
#include "file/KvdFile.h"
#include "file/ReadReport.h"

namespace kvdpython {

class OpenedFile {
public:
    // Opens path (bytes as the system takes them) as the reader opens a result.
    explicit OpenedFile(const std::string& path);

    kvd::KvdFile& File() { return file; }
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
    // The host's bodies; empty for a file the reader refused.
    const kvdtool::BodyList& Bodies() const { return bodies; }
    // The members of the marker-force block the frame reader reads: (id, name).
    std::vector<std::pair<std::int32_t, std::string>> Markers() const;

    // One body's motion after another, with the neighbours a walk over the bodies reads together held
    // between the calls; used under Lock() only.
    kvdtool::MotionNeighbours& Motions() { return motions; }
    const kvdtool::MotionNeighbours& Motions() const { return motions; }

    // Reads on one file run one at a time; the module takes this while the interpreter's lock is released.
    std::mutex& Lock() { return lock; }

private:
    kvd::OpenReport report;
    kvd::KvdFile file;
    kvdtool::BodyList bodies;
    kvdtool::MotionNeighbours motions;
    std::mutex lock;
};

}  // namespace kvdpython
