// A block's values from its own bytes of the steps the simulations show, read in pieces on worker threads.
#include "tools/kvd/ExportBlock.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "contents/BlockSeries.h"
#include "contents/Footprint.h"
#include "contents/HostValues.h"
#include "contents/Names.h"
#include "contents/Printer.h"
#include "records/SimulationEntry.h"
#include "tools/kvd/ExportPieces.h"

namespace kvdtool {
namespace {

// A piece is about this many values, and at least one simulation.
constexpr std::size_t kValuesPerPiece = 64 * 1024;

// A worker's own: the block's reader, the entries of a run and their values.
struct BlockWorker {
    BlockWorker(kvd::KvdFile& file, std::size_t block) : series(file, block) {}
    BlockSeries series;
    std::vector<std::size_t> entries;
    std::vector<std::size_t> shown;  // per simulation of the run: its row among the entries, or none
    std::vector<float> values;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A simulation's rows in CSV, its object in JSON: no rows where no step has the simulation's time.
template <typename P>
void Simulation(P& p, const kvd::KvdFile& file, const BlockWorker& own, std::size_t simulation, std::size_t row) {
    const float time = file.timeSteps[simulation + 1].time;
    ObjectScope<P> scope(p);
    p.Unsigned(JsonOnly("index"), simulation);
    p.Unsigned(JsonOnly("step"), simulation + 1);
    p.Float(JsonOnly("time"), time);
    ListScope<P> list(p, "members");
    if (row == kNone) {
        return;
    }
    const BlockSeries& series = own.series;
    for (std::size_t j = 0; j < series.Members(); ++j) {
        ObjectScope<P> member(p);
        p.Unsigned(TextOnly(), simulation);
        p.Unsigned(TextOnly(","), simulation + 1);
        p.Float(TextOnly(","), time);
        p.Integer(Member("id", ","), series.Block().members[j].id);
        ListScope<P> values(p, "values");
        for (const float value : series.Row(own.values, row, j)) {
            p.Float(Member({}, ","), value);
        }
        p.Text("\n");
    }
}

// The blocks' indexes as kvd info lists them: "[1] and [3]", "[0], [2] and [5]".
std::string Indexes(const std::vector<std::size_t>& blocks) {
    std::string text;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        text += (k == 0 ? "" : k + 1 == blocks.size() ? " and " : ", ") + ("[" + std::to_string(blocks[k]) + "]");
    }
    return text;
}

}  // namespace

bool FindBlock(const kvd::KvdFile& file, const std::string& name, std::size_t& block, std::string& why) {
    std::vector<std::size_t> named;
    for (std::size_t b = 0; b < file.entities.size(); ++b) {
        if (file.entities[b].name == name) {
            named.push_back(b);
        }
    }
    if (named.size() == 1) {
        block = named.front();
        return true;
    }
    const std::string shown = "\"" + ShownText(name) + "\"";
    if (named.size() > 1) {
        why = "has " + std::to_string(named.size()) + " blocks named " + shown + ", " + Indexes(named) +
              "; name one by its index";
        return false;
    }
    std::size_t index = 0;
    const char* end = name.data() + name.size();
    const auto [at, error] = std::from_chars(name.data(), end, index);
    if (!name.empty() && error == std::errc() && at == end && index < file.entities.size()) {
        block = index;
        return true;
    }
    why = "has no block named " + shown + (file.entities.empty() ? ", and no blocks" : "; its blocks are ");
    for (std::size_t b = 0; b < file.entities.size(); ++b) {
        why += (b == 0 ? "" : ", ") + ("[" + std::to_string(b) + "] \"" + ShownText(file.entities[b].name) + "\"");
    }
    return false;
}

bool ExportBlock(kvd::KvdFile& file, const ExportOptions& options, std::size_t block, Output& out, Progress& progress) {
    const std::size_t count = SimulationCount(file);
    const kvd::EntityRecord& entity = file.entities[block];
    const std::size_t width = std::max<std::size_t>(entity.members.size() * entity.componentNames.size(), 1);
    const std::size_t perPiece = std::max<std::size_t>(kValuesPerPiece / width, 1);
    // Per value of a piece: the float read, its bytes in the read buffer and its text.
    const std::uint64_t held = RecordBytesHeld(perPiece * entity.members.size(), 0) + 24ull * perPiece * width;
    const unsigned threads = Workers(options.threads, (count + perPiece - 1) / perPiece, SharedBytes(file), held);
    std::vector<BlockWorker> workers;
    workers.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        workers.emplace_back(file, block);
    }
    return WriteSimulations(file, options, perPiece, threads, out, progress,
                            [&](unsigned worker, std::size_t first, std::size_t runCount, auto& printer) {
                                BlockWorker& own = workers[worker];
                                own.entries.clear();
                                own.shown.assign(runCount, kNone);
                                for (std::size_t i = 0; i < runCount; ++i) {
                                    const std::size_t entry = kvd::SimulationEntry(file, first + i);
                                    if (entry < file.timeSteps.size()) {
                                        own.shown[i] = own.entries.size();
                                        own.entries.push_back(entry);
                                    }
                                }
                                // The read ends with the check that the file did not change while it was read.
                                own.series.Read(own.entries, own.values);
                                for (std::size_t i = 0; i < runCount; ++i) {
                                    Simulation(printer, file, own, first + i, own.shown[i]);
                                }
                            });
}

}  // namespace kvdtool
