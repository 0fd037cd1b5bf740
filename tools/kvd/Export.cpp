// kvd export: the time histories the host receives, simulation by simulation, as CSV or JSON.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contents/DatasetLayout.h"
#include "contents/Errors.h"
#include "contents/ExportColumns.h"
#include "contents/Footprint.h"
#include "contents/HostValues.h"
#include "contents/IndexWarning.h"
#include "contents/NumberFormat.h"
#include "contents/Printer.h"
#include "contents/ReadFailure.h"
#include "contents/ReportCommon.h"
#include "file/KvdFile.h"
#include "records/HostBodies.h"
#include "records/HostHistory.h"
#include "tools/kvd/BodyChoice.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/ExportAbsolute.h"
#include "tools/kvd/ExportBlock.h"
#include "tools/kvd/ExportForces.h"
#include "tools/kvd/ExportFormat.h"
#include "tools/kvd/ExportNetcdf.h"
#include "tools/kvd/ExportOptions.h"
#include "tools/kvd/ExportPieces.h"
#include "tools/kvd/NetcdfFile.h"
#include "tools/kvd/NumberArgument.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

// A piece of the export is this many rows or more, and at least one simulation.
constexpr std::size_t kRowsPerPiece = 1024;

std::string_view KindName(const BodyValues& body) { return body.flexible ? "flexible" : "rigid"; }

// What a body's row holds: its pose, its pose and its modal cells (every exported body is flexible), or its
// modal cells alone. In JSON a flexible body always has its "modal" object.
enum class Table { Poses, PosesAndModes, Modes };

// A body's row in CSV, its object in JSON: body b of the bodies exported.
template <typename P>
void Body(P& p, const ExportOptions& options, Table table, const ModeColumns& columns,
          const SimulationValues& simulation, std::size_t b) {
    // One template serves both formats: TextOnly parts appear in CSV alone, JsonOnly parts in JSON
    // alone, and a Member carries the JSON key together with the separator that CSV puts before
    // the cell.
    const BodyValues& body = simulation.bodies[b];
    ObjectScope<P> scope(p);
    // In CSV each row repeats the simulation's index, step and time; in JSON they stand once, in
    // the simulation's object around the bodies.
    p.Unsigned(TextOnly(), simulation.index);
    p.Unsigned(TextOnly(","), simulation.index + 1);
    p.Float(TextOnly(","), simulation.time);
    p.Word(Member("kind", ","), KindName(body));
    p.Integer(Member("id", ","), body.id);
    if (table != Table::Modes) {
        {
            ListScope<P> translation(p, "translation");
            for (const float value : body.translation) {
                p.Float(Member({}, ","), value);
            }
        }
        ListScope<P> angles(p, "angles");
        for (const float value : body.angles) {
            // Only the angles go through options.Angle; translations are written as they were
            // read.
            p.Float(Member({}, ","), options.Angle(value));
        }
    }
    // In CSV the modal cells must appear exactly when the header has mode columns, which is for
    // every table but Poses. JSON needs no such agreement, because its modal values carry their
    // names.
    if (P::kJson || table != Table::Poses) {
        // A flexible body the modal queries do not answer has no modal values: null in JSON, empty cells in CSV.
        const bool modal = body.flexible && body.modalFound;
        if (body.flexible && !modal) {
            p.Null(JsonOnly("modal"));
        }
        // Tracks how far the row has come, so that columns the body lacks become empty cells. With
        // 5 columns and values in columns 1 and 3, the commas are 2 before the first value (1 + 1
        // - 0), 2 before the second (3 + 1 - 2) and 1 after it (5 - 4): 5 in all, as in the
        // header. The cells must come in ascending column order, or the unsigned subtraction would
        // wrap.
        std::size_t written = 0;  // columns written
        if (modal) {
            ObjectScope<P> values(p, "modal");
            for (const ModeColumns::Cell& cell : columns.Cells(b)) {
                // A cell whose place lies beyond the values read is skipped without moving
                // written, so the commas before the next value, or those at the end of the row,
                // leave it empty.
                if (cell.place < body.modalValues.size()) {
                    p.Text(columns.Commas(cell.column + 1 - written));
                    p.Float(Member(columns.Name(cell.column)), body.modalValues[cell.place]);
                    written = cell.column + 1;
                }
            }
        }
        // Completes the row to its full width. A body without modal values has written still at 0
        // and gets a comma for every column.
        p.Text(columns.Commas(columns.Count() - written));
    }
    p.Text("\n");
}

// A simulation's rows in CSV, its object in JSON.
template <typename P>
void Simulation(P& p, const ExportOptions& options, Table table, const ModeColumns& columns,
                const SimulationValues& simulation) {
    ObjectScope<P> scope(p);
    p.Unsigned(JsonOnly("index"), simulation.index);
    p.Unsigned(JsonOnly("step"), simulation.index + 1);
    p.Float(JsonOnly("time"), simulation.time);
    if (table != Table::Modes) {
        // The modal table holds flexible bodies only, so whether the rigid parts were read is not
        // stated there.
        p.Bool(JsonOnly("rigidParts"), simulation.rigidRead);
    }
    p.Bool(JsonOnly("flexibleParts"), simulation.flexibleRead);
    ListScope<P> bodies(p, "bodies");
    for (std::size_t b = 0; b < simulation.bodies.size(); ++b) {
        Body(p, options, table, columns, simulation, b);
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
// order, so the text is the same for any number of threads. Answers whether any simulation was written.
bool ExportBodies(kvd::KvdFile& file, const ExportOptions& options, Table table,
                  const std::vector<kvd::HostBody>& bodies, const ModeColumns& columns, Output& out,
                  Progress& progress) {
    const std::size_t count = SimulationCount(file);
    // Aims at kRowsPerPiece rows to a piece: 10 bodies give 1024 / 10 = 102 simulations. The inner
    // max avoids a division by zero when no body is chosen, and the outer one keeps a piece at one
    // simulation when there are more than 1024 bodies.
    const std::size_t perPiece = std::max<std::size_t>(kRowsPerPiece / std::max<std::size_t>(bodies.size(), 1), 1);
    // Only flexible bodies hold modal values; a rigid part's row holds none.
    std::uint64_t modalValues = 0;
    for (const kvd::HostBody& body : bodies) {
        if (body.flexible) {
            modalValues += file.Plan().blocks[body.block].modalIndices.size();
        }
    }
    // The number of pieces is rounded up: 1000 simulations at 102 to a piece make (1000 + 101) /
    // 102 = 10, the last one shorter. The memory figure is for the records of one full piece, its
    // rows and its modal values.
    const unsigned threads = Workers(options.threads, (count + perPiece - 1) / perPiece, SharedBytes(file),
                                     RecordBytesHeld(perPiece * bodies.size(), perPiece * modalValues));
    std::vector<ExportWorker> workers;
    // The workers are all made before any piece is started, so the vector does not grow while
    // threads hold references into it.
    workers.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        workers.emplace_back(file);
    }
    // The worker number picks the buffers, so two threads never fill the same records or values.
    // The printer is auto& because the same lambda formats CSV and JSON.
    return WriteSimulations(file, options, perPiece, threads, out, progress,
                            [&](unsigned worker, std::size_t first, std::size_t runCount, auto& printer) {
                                ExportWorker& own = workers[worker];
                                own.history.Read(bodies, first, runCount, own.records);
                                // What was read came from the file as it was opened, or the piece stops here.
                                ThrowIfChanged(file, {first + 1, first + runCount + 1, true});
                                for (const kvd::SimulationRecords& records : own.records) {
                                    ValuesOf(records, bodies, own.values);
                                    Simulation(printer, options, table, columns, own.values);
                                }
                            });
}

// The bounds as given, for the message of a window that holds no simulation.
std::string WindowText(const ExportOptions& options) {
    // Quotes the bounds as they were typed, not the floats they were rounded to, so the message
    // shows what the user wrote.
    std::string text;
    if (!options.fromText.empty()) {
        text = "--from " + options.fromText;
    }
    if (!options.toText.empty()) {
        // The space appears only between two bounds: "--from 1 --to 2", but "--to 2" alone. The
        // brackets around the second part make it a std::string first; two character pointers
        // could not be added.
        text += (text.empty() ? "" : " ") + ("--to " + options.toText);
    }
    return text;
}

// The simulations in the time range, in index order.
std::vector<std::size_t> SimulationsInRange(const kvd::KvdFile& file, const TimeRange& range) {
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < SimulationCount(file); ++i) {
        // Entry 0 is the reference step and is never tested, hence i + 1. Each simulation is
        // tested by itself, so the result does not depend on the times ascending.
        if (range.Holds(file.timeSteps[i + 1].time)) {
            selected.push_back(i);
        }
    }
    return selected;
}

// What the CSV and JSON tables ask for that a netCDF file has no place for; empty when there is none.
std::string NotInNetcdf(const ExportOptions& options) {
    // Answers with the first option that does not fit; when several are given, the others are not
    // named. An option added for the text tables alone needs its own test here, or a netCDF export
    // would accept it without a word.
    if (options.degrees) {
        return "--degrees: a netCDF file holds the angles in radians, as their units say";
    }
    if (options.angles) {
        return "--angles: with --absolute a netCDF file holds both the orientation's z-x-z angles and its Euler "
               "parameters";
    }
    if (options.modes) {
        return "--modes: a netCDF file holds the modal values beside the poses; --kind flexible keeps the flexible "
               "bodies alone";
    }
    return {};
}

int WriteNetcdf(kvd::KvdFile& file, const ExportOptions& options, DatasetOptions dataset) {
    const std::vector<std::size_t> selected = SimulationsInRange(file, options.range);
    // These two count within the selected list, not within the file: if simulations 40 to 49 are
    // selected, the first is 0 and the count is 10. The list itself goes along to ExportNetcdf to
    // give the places in the file.
    dataset.firstSimulation = 0;
    dataset.simulationCount = selected.size();
    Output out("export");
    if (!out.Open(options.out, {options.path})) {
        return kExitUsage;
    }
    // Can be asked only once the output is open. An empty path here means that the output is not a
    // regular file.
    if (out.PathWritten().empty()) {
        ReportError("export", options.out, "netCDF is written to a regular file only, never to a device or a FIFO");
        return kExitUsage;
    }
    if (options.forces && file.Plan().markerForce == nullptr) {
        // A warning only: the export goes on and its exit status is not changed by it.
        ReportError("export", options.path, "warning: has no \"Marker Force\" block, so no marker forces to export");
    }
    Progress progress("kvd export", SimulationCount(file), options.out);
    try {
        ExportNetcdf(file, options, dataset, selected, out, progress);
    } catch (const ReadFailure& failure) {
        // Returns without Finish or Close, so a file that could not be read to its end is not
        // reported as written.
        ReportError("export", options.path, failure.what());
        return kExitUnreadable;
    } catch (const NetcdfFailure& failure) {
        // Ends kvd here: HDF5's exit handlers would flush the file libnetcdf left half-written once more.
        out.Fail(failure.what());
    }
    progress.Finish();
    return out.Close() ? kExitOk : kExitUsage;
}

// Goes from cheap refusals to costly work: first the options among themselves, then the file, then
// the block, bodies and time range against that file, and only then the output. A mistaken
// argument is thus refused before the output is opened. It works on a copy, since the chosen
// format and the parsed bounds are stored in the options.
int RunExport(const ExportOptions& given) {
    ExportOptions options = given;
    std::string why;
    const std::optional<ExportFormat> format =
        ChooseExportFormat(options.json ? std::string("json") : options.format, options.out, why);
    if (!format) {
        // For standard output, given as "-", the message names no file.
        ReportError("export", options.out == "-" ? "" : options.out, why);
        return kExitUsage;
    }
    // Stores the format that was settled on, so that the code below works from the result whether
    // it came from --json, from --format or from the output's extension.
    options.format = FormatName(*format);
    const bool netcdf = *format == ExportFormat::Netcdf;
    if (netcdf && !NetcdfMissing().empty()) {
        ReportError("export", options.out, NetcdfMissing());
        return kExitUsage;
    }
    if (netcdf && !NotInNetcdf(options).empty()) {
        ReportError("export", options.out, NotInNetcdf(options));
        return kExitUsage;
    }
    // The option accepts 1 to 9 only, so a value above 0 means that it was given.
    if (!netcdf && options.deflate > 0) {
        ReportError("export", options.out, "--deflate compresses a netCDF file only; CSV and JSON are text");
        return kExitUsage;
    }
    // A bound that was not given stays unset and leaves that side of the range open.
    if (!options.fromText.empty()) {
        options.range.from = TimeOf(options.fromText);
    }
    if (!options.toText.empty()) {
        options.range.to = TimeOf(options.toText);
    }
    kvd::OpenReport opened;
    kvd::KvdFile file(options.path, false, &opened);
    if (!ReadableOrReported("export", file)) {
        return kExitUnreadable;
    }
    WarnIfIndexShort("export", file, opened);
    // 0 is also the index of a real block, so this value alone does not say whether one was asked
    // for; the code below tests options.block for that.
    std::size_t block = 0;
    if (!options.block.empty()) {
        std::string why;
        if (!FindBlock(file, options.block, block, why)) {
            ReportError("export", options.path, why);
            return kExitUsage;
        }
    }
    BodyChoice asked = options.bodies;
    if (options.modes) {
        // With --modes, an id that only a rigid part has counts as missing: --modes --body 3 is
        // refused when 3 is a rigid part alone, instead of giving an empty table.
        asked.kind = "flexible";
    }
    const std::string missing = MissingBody(BodyIds(file), asked);
    if (!missing.empty()) {
        ReportError("export", options.path, missing);
        return kExitUsage;
    }
    // --kind without --body keeps every body of that kind; the modal table holds flexible bodies only.
    const std::string& kind = options.modes ? std::string("flexible") : options.bodies.kind;
    const bool ofBodies = !options.forces && options.block.empty();
    std::vector<kvd::HostBody> bodies;
    std::vector<std::size_t> places;  // of bodies, among the host's
    if (ofBodies) {
        // Fills two parallel lists: the bodies for the text tables and their places among all the
        // host's bodies for the netCDF dataset. With rigid 1, rigid 2 and flexible 5 in the file,
        // --kind flexible gives flexible 5 and place 2.
        for (std::size_t k = 0; k < kvd::HostBodyCount(file.Plan()); ++k) {
            const kvd::HostBody body = kvd::HostBodyAt(file.Plan(), k);
            // Comparing the two booleans covers both kinds: for "rigid" the left side is false,
            // which matches exactly the bodies that are not flexible.
            const bool ofKind = kind.empty() || (kind == "flexible") == body.flexible;
            if (ofKind && options.bodies.Wants(body.flexible, body.id)) {
                bodies.push_back(body);
                places.push_back(k);
            }
        }
    }
    // A window that holds no simulation's time is a mistake in the bounds, not an empty result.
    if ((options.range.from || options.range.to) && SimulationsInRange(file, options.range).empty()) {
        // Reached only when a bound was given. Without bounds, a file that has no simulations goes
        // on to an empty export. The test stands before the formats part, so it holds for all of
        // them, and for --forces and --block too.
        ReportError("export", options.path,
                    WindowText(options) +
                        " selects no simulation: no simulation's time lies within; kvd info --steps "
                        "lists the times");
        return kExitUsage;
    }
    if (netcdf) {
        // Beside the bodies' motion, the variables of --absolute, --forces and --block; with the last two, of
        // every body.
        DatasetOptions dataset;
        if (ofBodies) {
            dataset.bodies = places;
        }
        dataset.absolute = options.absolute;
        dataset.forces = options.forces;
        if (!options.block.empty()) {
            // The name or index that was typed has been resolved by FindBlock above; the dataset
            // takes the index.
            dataset.blocks.push_back(block);
        }
        return WriteNetcdf(file, options, dataset);
    }
    // Mode columns beside the poses are considered only without --absolute, whose table has its
    // own fixed columns. PosesCarryModes decides from the chosen bodies whether the rows get them.
    const Table table = options.modes                                  ? Table::Modes
                        : !options.absolute && PosesCarryModes(bodies) ? Table::PosesAndModes
                                                                       : Table::Poses;
    // The header and the rows both take their mode columns from this one object, which keeps names
    // and values in line.
    const ModeColumns columns(file.Plan(), bodies);
    Output out("export");
    if (!out.Open(options.out, {options.path})) {
        return kExitUsage;
    }
    const bool json = options.Json();
    TextBuffer head;
    const Sink sink = [&out](std::string_view text) { out.Write(text); };
    if (json) {
        JsonPrinter printer(head, sink);
        // The object and the list are opened by plain calls rather than by scopes, because they
        // must stay open after this printer is gone: the simulations are written in between, and
        // the end of the document is written further down.
        printer.Object();
        printer.Name(JsonOnly("file"), options.path);
        // The unit is stated only where angles are written: in the table of poses, and with
        // --absolute only when --angles is given. The modal, force and block tables have none.
        if (ofBodies && !options.modes && (!options.absolute || options.angles)) {
            printer.Word(JsonOnly("angleUnit"), options.degrees ? "deg" : "rad");
        }
        if (!options.block.empty()) {
            const kvd::EntityRecord& entity = file.entities[block];
            // Both scopes end with this branch, the components list first and then the block's
            // object, so "simulations" opens at the top level of the document.
            ObjectScope<JsonPrinter> described(printer, "block");
            printer.Unsigned(JsonOnly("index"), block);
            printer.Name(JsonOnly("name"), entity.name);
            printer.Word(JsonOnly("kind"), BlockKindName(file, entity));
            ListScope<JsonPrinter> components(printer, "components");
            for (const std::string& component : entity.componentNames) {
                printer.Name(JsonOnly(), component);
            }
        }
        printer.List("simulations", Layout::Lines);
    } else {
        // The options tested here exclude one another on the command line, so at most one of the
        // first four cases holds, and the last is the plain table of poses. The same order is used
        // below to choose the function that writes the rows; the two must agree.
        std::string header = options.forces           ? std::string(kForceColumns)
                             : !options.block.empty() ? BlockColumns(file.entities[block])
                             : options.absolute       ? AbsoluteColumns(options.angles, options.degrees)
                             : options.modes          ? std::string(kModalFixedColumns)
                                                      : FixedColumns(options.degrees);
        // Adds a name for each mode column, as in ",q7,q8" for modes 7 and 8, and nothing for the
        // Poses table, whose rows have no modal cells.
        for (std::size_t k = 0; table != Table::Poses && k < columns.Count(); ++k) {
            header += ",";
            header += columns.Name(k);
        }
        out.Write(header + "\n");
    }
    if (options.forces && file.Plan().markerForce == nullptr) {
        ReportError("export", options.path, "warning: has no \"Marker Force\" block, so no marker forces to export");
    }
    Progress progress("kvd export", SimulationCount(file), options.out);
    // Whether any simulation was written; the end of the JSON list needs to know it.
    bool written = false;
    try {
        written = options.forces           ? ExportForces(file, options, out, progress)
                  : !options.block.empty() ? ExportBlock(file, options, block, out, progress)
                  : options.absolute       ? ExportAbsolute(file, options, bodies, out, progress)
                                           : ExportBodies(file, options, table, bodies, columns, out, progress);
    } catch (const ReadFailure& failure) {
        // Leaves before the end of the JSON document is written, so an export that broke off is
        // not closed as if it were complete.
        ReportError("export", options.path, failure.what());
        return kExitUnreadable;
    }
    progress.Finish();
    if (json) {
        JsonPrinter printer(head, sink);
        // A new printer knows nothing of what the first one left open, so it is told of both
        // levels, outermost first: the document's object, which already holds "file", then the
        // list of simulations, which is empty if none was written. They are closed in the reverse
        // order.
        printer.Resume(false, Layout::Inline, false);
        printer.Resume(true, Layout::Lines, !written);
        printer.EndList();
        printer.EndObject();
    }
    // Success is decided only here, as closing the output can still fail.
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

// The options are held by a shared pointer because parsing and the callback happen after this
// function has returned; the callback's copy keeps them alive. exitStatus is captured by reference
// and must outlive the parsing.
void AddExport(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand(
        "export",
        "Write the time histories the host receives: per simulation and body, the translation and z-x-z angles "
        "against the reference step; with --modes, per simulation and flexible body, the modal coordinates, a "
        "column per mode number; with --absolute, the file's own poses; with --block, every component of a "
        "block; or, with --forces, the marker forces and moments");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    CLI::Option* format =
        command
            ->add_option("--format", options->format,
                         "csv, json or netcdf, whatever the output's name (default: by the extension of --out, "
                         ".csv, .json or .nc in any case; CSV on standard output, a device or a FIFO)")
            ->check(CLI::IsMember({"csv", "json", "netcdf"}))
            ->option_text("csv|json|netcdf");
    command->add_flag("--json", options->json, "the same as --format json")->excludes(format);
    CLI::Option* body =
        AddBodyOptions(*command, options->bodies, "only the rigid part or flexible body with this id; repeatable");
    // Here --kind stands alone too: every body of that kind.
    CLI::Option* kind = command->get_option("--kind");
    kind->remove_needs(body);
    kind->description(
        "only rigid parts or only flexible bodies; with --body, where a rigid part and a flexible body "
        "share the id");
    CLI::Option* degrees =
        command->add_flag("--degrees", options->degrees, "angles in degrees instead of radians (columns *_deg)");
    // The bound is checked here but kept as text, which the message about an empty window quotes;
    // RunExport turns it into a time.
    command
        ->add_option("--from", options->fromText,
                     "only the simulations whose time is T or later, T rounded to the nearest float as the "
                     "file's times are")
        ->check(TimeArgument())
        ->option_text("T");
    command
        ->add_option("--to", options->toText,
                     "only the simulations whose time is T or earlier, T rounded to the nearest float")
        ->check(TimeArgument())
        ->option_text("T");
    // In CLI11 an exclusion works both ways, so each pair is stated once, by the option added
    // later. An option named by its text, such as "--kind", must already have been added, which
    // fixes the order of these blocks.
    command
        ->add_flag("--forces", options->forces,
                   "instead of the bodies, the marker forces and moments of each simulation's step, a row per "
                   "simulation and marker")
        ->excludes(body)
        ->excludes("--kind")
        ->excludes(degrees);
    CLI::Option* modes =
        command
            ->add_flag("--modes", options->modes,
                       "the modal table instead of the poses: a row per simulation and flexible body, a column per "
                       "mode number")
            ->excludes("--forces")
            ->excludes(degrees);
    CLI::Option* absolute =
        command
            ->add_flag("--absolute", options->absolute,
                       "the file's own poses instead of the host's motion: each body's position and Euler "
                       "parameters at the step the simulation shows")
            ->excludes("--forces")
            ->excludes(modes);
    CLI::Option* angles =
        command
            ->add_flag("--angles", options->angles,
                       "with --absolute, the z-x-z angles of the orientation from the world frame instead of the "
                       "Euler parameters")
            ->needs(absolute);
    command
        ->add_option("--block", options->block,
                     "instead of the bodies, every component of this block's members, decoded or passed over: "
                     "the block's name, or its index as kvd info lists the blocks")
        ->option_text("NAME")
        ->excludes("--forces")
        ->excludes(modes)
        ->excludes(absolute)
        ->excludes(angles)
        ->excludes(body)
        ->excludes("--kind")
        ->excludes(degrees);
    command
        ->add_option("-o,--out", options->out,
                     "write to this file instead of standard output: CSV for .csv, JSON for .json, netCDF-4 for .nc")
        ->check(PathArgument())
        ->option_text("PATH");
    // The range leaves out 0, which RunExport takes to mean that no compression was asked for.
    command
        ->add_option("--deflate", options->deflate,
                     "netCDF: compress every chunk at this deflate level, after the shuffle filter (default: "
                     "neither, the values stored as they are)")
        ->check(CLI::Range(1, 9))
        ->option_text("LEVEL");
    command
        ->add_option("--threads", options->threads,
                     "decode and format on this many threads (default: the processors kvd may run on; never more "
                     "than those, nor than memory allows); the output is the same for any number")
        ->check(CLI::Range(1u, 1024u));
    // The columns are spelled out here apart from the code that writes the headers, so a change to
    // a table's columns has to be made in this text as well.
    SetFooter(*command,
              "CSV columns: simulation,step,time,kind,id,rel_tx,rel_ty,rel_tz,rz1_rad,rx_rad,rz2_rad (rz1_deg,rx_deg,"
              "rz2_deg with --degrees); where every body exported is flexible (--body, --kind flexible), then q<N> for "
              "each of their mode numbers N, ascending (q<N>_2 ... where a body lists N again), empty where a body "
              "lacks the mode. rel_* is the translation against the reference step, in the file's length unit, which "
              "the file does not name; rz1, rx, rz2 the z-x-z angles of the rotation against it.\n"
              "--modes columns: simulation,step,time,kind,id, then q<N> for the mode numbers of the flexible bodies "
              "exported, a row per simulation and flexible body.\n"
              "--absolute columns: simulation,step,time,kind,id,x,y,z,e0,e1,e2,e3 (rz1_rad,rx_rad,rz2_rad instead of "
              "e0..e3 with --angles, *_deg with --degrees), the file's own values at the step the simulation shows "
              "(the lowest index entry with its time), as kvd frame shows them.\n"
              "--block columns: simulation,step,time,id, then each component by its name in the catalogue, a row "
              "per simulation and member, the values at the step the simulation shows.\n"
              "Simulation i is step i + 1, the index entry kvd info lists, against the reference step, entry 0. "
              "--from and --to keep, in index order, the simulations whose own time lies within them, both "
              "included.\n"
              "--forces columns: simulation,step,time,marker,fx,fy,fz,mx,my,mz; rows for the steps the force "
              "data sets find by the simulation's time, of the \"Marker Force\" block's markers.\n"
              "Each float is its shortest text that reads back to the same float (0.3, 1e-05); NaN and infinities "
              "are nan, inf and -inf (strings in JSON).\n"
              "netCDF (-o FILE.nc, or --format netcdf and -o FILE): one netCDF-4 file, the dataset the Python "
              "module's xarray backend gives: over simulation, body and axis or angle the translation and rotation "
              "(z-x-z angles, rad), per flexible id modes_ID over mode_ID, the coordinates time, step, kind, id and "
              "name, CF attributes (long_name, units where known) and the file's path, byte order, reference time and "
              "kvd's version as global attributes; --absolute adds position, orientation and euler_parameters, "
              "--forces force and moment per marker, --block NAME the block's values per member and component. "
              "--body, --kind, --from and --to select as for CSV. Every variable over the simulations is chunked by "
              "body: a chunk holds one body's values of as many simulations as fit in 1 MiB.",
              {{kExitOk, "written"},
               {kExitUsage,
                "a bad argument, no such body, --from and --to that hold no simulation, an output "
                "whose name names no format, that is the input or cannot be written"},
               {kExitUnreadable, "not readable as a Kvd file, or it changed while it was read"}});
    // Holds the two rules that exclusions between options cannot express: one depends on the value
    // given to --kind, the other on three options together. Thus --modes with --kind flexible
    // passes and with --kind rigid does not; --absolute with --degrees passes only if --angles is
    // there too. A refusal is thrown before RunExport, so no file has been opened by then.
    command->callback([options, &exitStatus] {
        if (options->modes && options->bodies.kind == "rigid") {
            throw CLI::ValidationError("--kind rigid", "--modes writes flexible bodies only");
        }
        if (options->absolute && options->degrees && !options->angles) {
            throw CLI::ValidationError("--degrees", "with --absolute, the angles are in degrees only with --angles");
        }
        exitStatus = RunExport(*options);
    });
}

}  // namespace kvdtool
