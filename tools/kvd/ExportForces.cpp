// The marker forces and moments of the step each simulation's force and moment data sets look up: the
// simulation's time found as the data sets find it, the triplets as the frame reader decodes them.
#include "tools/kvd/ExportForces.h"

#include <algorithm>
#include <vector>

#include "contents/Footprint.h"
#include "contents/HostValues.h"
#include "contents/MarkerForces.h"
#include "contents/ReadFailure.h"
#include "file/FormatFacts.h"
#include "file/FrameRecord.h"
#include "tools/kvd/ExportPieces.h"

namespace kvdtool {
namespace {

constexpr std::size_t kReadPiece = 1024 * 1024;
// A piece is about this many bytes of steps, and this many rows or fewer, but at least one simulation.
constexpr std::uint64_t kPieceBytes = 4 * 1024 * 1024;
constexpr std::size_t kRowsPerPiece = 2048;

// A simulation's rows in CSV, its object in JSON; frame is null when the data sets find no step with its
// time or the file has no "Marker Force" block, as their read then answers false.
template <typename P>
void Simulation(P& p, std::size_t index, float time, const kvd::FrameRecord* frame) {
    const bool read = frame != nullptr && frame->markerForceBlock != nullptr;
    ObjectScope<P> scope(p);
    p.Unsigned(JsonOnly("index"), index);
    p.Unsigned(JsonOnly("step"), index + 1);
    p.Float(JsonOnly("time"), time);
    p.Bool(JsonOnly("markerForces"), read);
    ListScope<P> markers(p, "markers");
    if (!read) {
        return;
    }
    const std::vector<kvd::EntityMember>& members = frame->markerForceBlock->members;
    for (std::size_t m = 0; m < members.size(); ++m) {
        ObjectScope<P> marker(p);
        p.Unsigned(TextOnly(), index);
        p.Unsigned(TextOnly(","), index + 1);
        p.Float(TextOnly(","), time);
        p.Integer(Member("marker", ","), members[m].id);
        const kvd::Float3& force = frame->forces[m];
        const kvd::Float3& moment = frame->moments[m];
        p.Float(Member("fx", ","), force.x);
        p.Float(Member("fy", ","), force.y);
        p.Float(Member("fz", ","), force.z);
        p.Float(Member("mx", ","), moment.x);
        p.Float(Member("my", ","), moment.y);
        p.Float(Member("mz", ","), moment.z);
        p.Text("\n");
    }
}

}  // namespace

bool ExportForces(kvd::KvdFile& file, const ExportOptions& options, Output& out, Progress& progress) {
    const std::size_t count = SimulationCount(file);
    const kvd::EntityRecord* block = file.Plan().markerForce;
    const std::size_t markers = std::max<std::size_t>(block == nullptr ? 0 : block->members.size(), 1);
    const std::size_t perPiece = static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(kPieceBytes / kvd::RecordBytes(file.FrameBytes()), kRowsPerPiece / markers)));
    const unsigned threads = Workers(options.threads, (count + perPiece - 1) / perPiece, SharedBytes(file),
                                     kvd::SaturatingAdd(kvd::SaturatingMultiply(FrameBytesHeld(file), 2), kReadPiece));
    std::vector<MarkerForces> workers;
    workers.reserve(threads);
    for (unsigned worker = 0; worker < threads; ++worker) {
        workers.emplace_back(file);
    }
    return WriteSimulations(file, options, perPiece, threads, out, progress,
                            [&](unsigned worker, std::size_t first, std::size_t runCount, auto& printer) {
                                workers[worker].Walk(first, runCount,
                                                     [&](std::size_t index, float time, const kvd::FrameRecord* shown) {
                                                         Simulation(printer, index, time, shown);
                                                     });
                                // What was read came from the whole file, or the piece is not written.
                                ThrowIfChanged(file);
                            });
}

}  // namespace kvdtool
