// The file's own poses, from the bodies' own bytes of each step, read in pieces on worker threads.
#include "tools/kvd/ExportAbsolute.h"

#include <algorithm>
#include <string_view>

#include "contents/AbsolutePoses.h"
#include "contents/Footprint.h"
#include "contents/HostValues.h"
#include "contents/Printer.h"
#include "tools/kvd/ExportPieces.h"

namespace kvdtool {
namespace {

// A piece is this many rows or more, and at least one simulation.
constexpr std::size_t kRowsPerPiece = 1024;

// A simulation's rows in CSV, its object in JSON: no rows where no step has the simulation's time.
template <typename P>
void Simulation(P& p, const ExportOptions& options, const std::vector<kvd::HostBody>& bodies,
                const SimulationPoses& simulation) {
    ObjectScope<P> scope(p);
    p.Unsigned(JsonOnly("index"), simulation.index);
    p.Unsigned(JsonOnly("step"), simulation.index + 1);
    p.Float(JsonOnly("time"), simulation.time);
    ListScope<P> list(p, "bodies");
    for (std::size_t b = 0; b < simulation.poses.size(); ++b) {
        const AbsolutePose& pose = simulation.poses[b];
        ObjectScope<P> body(p);
        p.Unsigned(TextOnly(), simulation.index);
        p.Unsigned(TextOnly(","), simulation.index + 1);
        p.Float(TextOnly(","), simulation.time);
        p.Word(Member("kind", ","), bodies[b].flexible ? std::string_view("flexible") : std::string_view("rigid"));
        p.Integer(Member("id", ","), bodies[b].id);
        {
            ListScope<P> position(p, "position");
            for (const float value : pose.position) {
                p.Float(Member({}, ","), value);
            }
        }
        if (options.angles) {
            ListScope<P> angles(p, "angles");
            for (const float value : pose.angles) {
                p.Float(Member({}, ","), options.Angle(value));
            }
        } else {
            ListScope<P> parameters(p, "parameters");
            for (const float value : pose.parameters) {
                p.Float(Member({}, ","), value);
            }
        }
        p.Text("\n");
    }
}

}  // namespace

bool ExportAbsolute(kvd::KvdFile& file, const ExportOptions& options, const std::vector<kvd::HostBody>& bodies,
                    Output& out, Progress& progress) {
    const std::size_t count = SimulationCount(file);
    const std::size_t perPiece = std::max<std::size_t>(kRowsPerPiece / std::max<std::size_t>(bodies.size(), 1), 1);
    // A body's decoded values hold its modal ones too.
    std::uint64_t modalValues = 0;
    for (const kvd::HostBody& body : bodies) {
        modalValues += file.Plan().blocks[body.block].modalIndices.size();
    }
    const unsigned threads = Workers(options.threads, (count + perPiece - 1) / perPiece, SharedBytes(file),
                                     RecordBytesHeld(perPiece * bodies.size(), perPiece * modalValues));
    std::vector<AbsolutePoses> readers;
    std::vector<std::vector<SimulationPoses>> read(threads);
    readers.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        readers.emplace_back(file);
    }
    return WriteSimulations(file, options, perPiece, threads, out, progress,
                            [&](unsigned worker, std::size_t first, std::size_t runCount, auto& printer) {
                                // The read ends with the check that the file did not change while it was read.
                                readers[worker].Read(bodies, first, runCount, read[worker]);
                                for (const SimulationPoses& simulation : read[worker]) {
                                    Simulation(printer, options, bodies, simulation);
                                }
                            });
}

}  // namespace kvdtool
