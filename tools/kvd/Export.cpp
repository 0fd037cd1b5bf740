// kvd export: the time histories the host receives, simulation by simulation, as CSV or JSON.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "file/KvdFile.h"
#include "records/HostBodies.h"
#include "records/HostHistory.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/Errors.h"
#include "tools/kvd/Footprint.h"
#include "tools/kvd/HostValues.h"
#include "tools/kvd/IndexWarning.h"
#include "tools/kvd/NumberFormat.h"
#include "tools/kvd/OrderedWork.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Printer.h"
#include "tools/kvd/Progress.h"
#include "tools/kvd/ReadFailure.h"

namespace kvdtool {
namespace {

struct ExportOptions {
    std::string path;
    std::string format = "csv";
    std::optional<std::int32_t> body;
    std::string out;
    unsigned threads = 0;  // 0: the processors kvd may run on
};

// A piece of the export is this many rows or more, and at least one simulation.
constexpr std::size_t kRowsPerPiece = 2048;

bool Selected(const ExportOptions& options, const BodyValues& body) {
    return !options.body || *options.body == body.id;
}

std::string_view KindName(const BodyValues& body) { return body.flexible ? "flexible" : "rigid"; }

// A body's row in CSV, its object in JSON.
template <typename P>
void Body(P& p, const SimulationValues& simulation, const BodyValues& body) {
    ObjectScope<P> scope(p);
    p.Unsigned(TextOnly(), simulation.index);
    p.Float(TextOnly(","), simulation.time);
    p.Word(Member("kind", ","), KindName(body));
    p.Integer(Member("id", ","), body.id);
    {
        ListScope<P> translation(p, "translation");
        for (const float value : body.translation) {
            p.Float(Member({}, ","), value);
        }
    }
    {
        ListScope<P> angles(p, "angles");
        for (const float value : body.angles) {
            p.Float(Member({}, ","), value);
        }
    }
    if constexpr (P::kJson) {
        if (body.flexible) {
            ObjectScope<P> modal(p, "modal");
            p.Bool(JsonOnly("found"), body.modalFound);
            {
                ListScope<P> values(p, "values");
                for (const float value : body.modalValues) {
                    p.Float(JsonOnly(), value);
                }
            }
            ListScope<P> indices(p, "indices");
            for (const std::int64_t index : body.modalIndices) {
                p.Integer(JsonOnly(), index);
            }
        }
    } else {
        p.Text(",");
        for (std::size_t k = 0; k < body.modalIndices.size(); ++k) {
            p.Integer(TextOnly(k == 0 ? "" : " "), body.modalIndices[k]);
        }
        p.Text(",");
        for (std::size_t k = 0; k < body.modalValues.size(); ++k) {
            p.Float(TextOnly(k == 0 ? "" : " "), body.modalValues[k]);
        }
        p.Text("\n");
    }
}

// A simulation's rows in CSV, its object in JSON, with the bodies asked for.
template <typename P>
void Simulation(P& p, const ExportOptions& options, const SimulationValues& simulation) {
    if constexpr (P::kJson) {
        ObjectScope<P> scope(p);
        p.Unsigned(JsonOnly("index"), simulation.index);
        p.Float(JsonOnly("time"), simulation.time);
        p.Bool(JsonOnly("rigidParts"), simulation.rigidRead);
        p.Bool(JsonOnly("flexibleParts"), simulation.flexibleRead);
        ListScope<P> bodies(p, "bodies");
        for (const BodyValues& body : simulation.bodies) {
            if (Selected(options, body)) {
                Body(p, simulation, body);
            }
        }
    } else {
        for (const BodyValues& body : simulation.bodies) {
            if (Selected(options, body)) {
                Body(p, simulation, body);
            }
        }
    }
}

// The simulations from first on, made into text that follows the document written before them.
template <typename Values>
void AppendSimulations(TextBuffer& text, const ExportOptions& options, std::size_t first, Values&& next) {
    if (options.format == "json") {
        JsonPrinter printer(text, {});
        printer.Resume(true, Layout::Lines, first == 0);
        while (const SimulationValues* simulation = next()) {
            Simulation(printer, options, *simulation);
        }
    } else {
        TextPrinter printer(text, {});
        while (const SimulationValues* simulation = next()) {
            Simulation(printer, options, *simulation);
        }
    }
}

// A worker's own: buffers and the values of the piece it makes; the file is shared.
struct ExportWorker {
    explicit ExportWorker(kvd::KvdFile& file) : history(file) {}
    kvd::HostHistory history;
    std::vector<kvd::SimulationRecords> records;
    SimulationValues values;
};

// The simulations of the bodies, in pieces of steps that threads read from those bodies' own bytes
// and format, all of them on the one file's catalogue, plan and index; the pieces are written in
// order, so the text is the same for any number of threads.
void ExportBodies(kvd::KvdFile& file, const ExportOptions& options, const std::vector<kvd::HostBody>& bodies,
                  Output& out, Progress& progress) {
    const std::size_t count = SimulationCount(file);
    const std::size_t perPiece = std::max<std::size_t>(kRowsPerPiece / std::max<std::size_t>(bodies.size(), 1), 1);
    std::size_t modes = 0;
    for (const kvd::HostBody& body : bodies) {
        modes = std::max(modes, file.Plan().blocks[body.block].modalIndices.size());
    }
    const unsigned threads = Workers(options.threads, (count + perPiece - 1) / perPiece, SharedBytes(file),
                                     RecordBytesHeld(perPiece * bodies.size(), modes));
    std::vector<ExportWorker> workers;
    workers.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        workers.emplace_back(file);
    }
    OrderedWork work(threads > 1 ? threads : 0, [&out](std::string_view text) { out.Write(text); });
    for (std::size_t first = 0; first < count; first += perPiece) {
        const std::size_t last = std::min(count, first + perPiece);
        work.Add([&, first, last](unsigned worker, TextBuffer& text) {
            ExportWorker& own = workers[worker];
            own.history.Read(bodies, first, last - first, own.records);
            // What was read came from the whole file, or the piece stops here.
            ThrowIfChanged(file);
            std::size_t i = 0;
            AppendSimulations(text, options, first, [&]() -> const SimulationValues* {
                if (i == own.records.size()) {
                    return nullptr;
                }
                ValuesOf(own.records[i++], bodies, own.values);
                return &own.values;
            });
        });
        progress.Update(std::min(count, work.Written() * perPiece));
    }
    work.Finish();
}

int RunExport(const ExportOptions& options) {
    kvd::OpenReport opened;
    kvd::KvdFile file(options.path, false, &opened);
    if (!ReadableOrReported("export", file)) {
        return kExitUnreadable;
    }
    WarnIfIndexShort("export", file, opened);
    std::vector<kvd::HostBody> bodies;
    for (std::size_t k = 0; k < kvd::HostBodyCount(file.Plan()); ++k) {
        const kvd::HostBody body = kvd::HostBodyAt(file.Plan(), k);
        if (!options.body || body.id == *options.body) {
            bodies.push_back(body);
        }
    }
    if (options.body) {
        if (bodies.empty()) {
            ReportError("export", options.path,
                        "has no rigid part or flexible body with id " + std::to_string(*options.body));
            return kExitUsage;
        }
    }
    Output out("export");
    if (!out.Open(options.out, {options.path})) {
        return kExitUsage;
    }
    const bool json = options.format == "json";
    TextBuffer head;
    const Sink sink = [&out](std::string_view text) { out.Write(text); };
    if (json) {
        JsonPrinter printer(head, sink);
        printer.Object();
        printer.Name(JsonOnly("file"), options.path);
        printer.List("simulations", Layout::Lines);
    } else {
        out.Write("simulation,time,kind,id,tx,ty,tz,a1,a2,a3,modal_indices,modal_values\n");
    }
    const std::size_t count = SimulationCount(file);
    Progress progress("kvd export", count, options.out);
    try {
        ExportBodies(file, options, bodies, out, progress);
    } catch (const ReadFailure& failure) {
        ReportError("export", options.path, failure.what());
        return kExitUnreadable;
    }
    progress.Finish();
    if (json) {
        JsonPrinter printer(head, sink);
        printer.Resume(false, Layout::Inline, false);
        printer.Resume(true, Layout::Lines, count == 0);
        printer.EndList();
        printer.EndObject();
    }
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddExport(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand(
        "export",
        "Write the time histories the host receives: per simulation and body, translation, z-x-z angles "
        "in radians and, for flexible bodies, modal coordinates");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    command->add_option("--format", options->format, "csv or json")
        ->check(CLI::IsMember({"csv", "json"}))
        ->capture_default_str();
    command->add_option("--body", options->body, "only the rigid part or flexible body with this id");
    command->add_option("-o,--out", options->out, "write to this file instead of standard output")->option_text("PATH");
    command
        ->add_option("--threads", options->threads,
                     "decode and format on this many threads (default: the processors kvd may run on; never more "
                     "than those, nor than memory allows); the output is the same for any number")
        ->check(CLI::Range(1u, 1024u));
    SetFooter(*command,
              "CSV columns: simulation,time,kind,id,tx,ty,tz,a1,a2,a3,modal_indices,modal_values (the modal lists "
              "space-separated). Simulation i shows index entry i + 1 against the reference step, entry 0.\n"
              "Floats have 9 significant digits (%.9g), which read back to the same float; NaN and infinities "
              "are nan, inf and -inf (strings in JSON).",
              {{kExitOk, "written"}, {kExitUsage, "no such body, an output that is the input or cannot be written"}, {kExitUnreadable, "not readable as a Kvd file, or it changed while it was read"}});
    command->callback([options, &exitStatus] { exitStatus = RunExport(*options); });
}

}  // namespace kvdtool
