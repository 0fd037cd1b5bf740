// kvd animate: the reference host; loads the plug-in, walks a result as the host does and shows it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FlxInterfaceSimulation.h"
#include "rxAllocator.h"
#include "rxDataSet.h"
#include "rxDataType.h"
#include "rxObject.h"
#include "rxOrientationDataSet.h"
#include "rxResult.h"
#include "rxSimulation.h"
#include "rxSubcase.h"
#include "tools/kvd/Command.h"
#include "contents/Errors.h"
#include "contents/HostValues.h"
#include "contents/IndexWarning.h"
#include "contents/Names.h"
#include "contents/NumberFormat.h"
#include "contents/OrderedWork.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/PluginLoader.h"
#include "contents/Printer.h"
#include "contents/ReadFailure.h"
#include "file/FormatFacts.h"
#include "file/KvdFile.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

constexpr const char* kDisplacement = "Displacement";
constexpr const char* kRigidParts = "Rigid Parts";
constexpr const char* kFlexibleParts = "Flexible Parts";
// The pool the host names when it asks for marker forces; the reader does not look at it.
constexpr const char* kMarkerPool = "Markers";

struct AnimateOptions {
    std::string file;
    std::string plugin;
    bool json = false;
};

struct BodyRecord {
    int id = 0;
    rxOrientation value;
};

struct PoolRead {
    bool read = false;
    std::vector<BodyRecord> records;
};

struct ModalRead {
    int id = 0;
    bool found = false;
    std::vector<float> values;
    std::vector<std::int64_t> indices;
};

struct SimulationWalk {
    int index = 0;
    float syncValue = 0.0f;
    std::string label;
    PoolRead rigidParts;
    PoolRead flexibleParts;
    bool forcesRead = false;
    bool momentsRead = false;
    std::vector<ModalRead> modal;
};

struct DataTypeInfo {
    std::string name;
    std::vector<std::string> attributes;
};

struct WalkHead {
    std::string name;
    std::string filter;
    std::string file;
    bool probe = false;
    bool opened = false;
};

struct SubcaseHead {
    std::string label;
    std::vector<DataTypeInfo> dataTypes;
    std::size_t simulations = 0;  // the simulations the subcase hands over
};

// Where the walk goes as it happens: the table or the JSON document, written a simulation at a time.
class WalkSink {
public:
    virtual ~WalkSink() = default;
    virtual void Head(const WalkHead& head) = 0;
    virtual void NoSubcase() = 0;
    virtual void SubcaseStart(const SubcaseHead& subcase) = 0;
    virtual void Simulation(SimulationWalk simulation) = 0;
    virtual void SubcaseEnd() = 0;
    virtual void End() = 0;
    // The walk stopped: what was handed over so far is written, and nothing closes it.
    virtual void Stop() = 0;
};

// The host's allocator: counts the blocks it hands out, so that a walk can tell whether the
// plug-in's objects were all freed once everything was released.
class CountingAllocator : public rxAllocator {
public:
    void* Allocate(std::size_t size) noexcept override {
        void* block = rxAllocator::Allocate(size);
        if (block != nullptr) {
            ++live;
        }
        return block;
    }
    void Free(void* block) noexcept override {
        if (block != nullptr) {
            --live;
        }
        rxAllocator::Free(block);
    }
    long Live() const { return live; }

private:
    long live = 0;
};

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return fold(x) == fold(y);
    });
}

// Asks the simulation for one data set and keeps what it handed over; the data set is released here.
PoolRead ReadPool(rxSimulation& simulation, rxDataType* dataType, const char* pool) {
    PoolRead answer;
    rxDataSet* dataSet = simulation.GetDataSet(dataType, pool);
    if (dataSet == nullptr) {
        return answer;
    }
    answer.read = dataSet->BaseDataRead();
    if (const auto* orientations = dynamic_cast<const rxOrientationDataSet*>(dataSet)) {
        for (const rxOrientationDataSet::Record& record : orientations->GetRecords()) {
            answer.records.push_back(BodyRecord{record.id, record.value});
        }
    }
    dataSet->Release();
    return answer;
}

ModalRead ReadModal(rxSimulation& simulation, int bodyId) {
    ModalRead modal;
    modal.id = bodyId;
    auto* flexible = dynamic_cast<FlxInterfaceSimulation*>(&simulation);
    if (flexible == nullptr) {
        return modal;
    }
    std::vector<float> values;
    std::vector<std::int64_t> indices;
    const bool valuesFound = flexible->GetModalValues(bodyId, values);
    const bool indicesFound = flexible->GetModalIndices(bodyId, indices);
    if (valuesFound && indicesFound) {
        modal.found = true;
        modal.values = std::move(values);
        modal.indices = std::move(indices);
    }
    return modal;
}

struct HostDataTypes {
    rxDataType displacement{kDisplacement, rxDataType::BindingEntity, -1};
    rxDataType forces{"Forces", rxDataType::BindingEntity, -1};
    rxDataType moments{"Moments", rxDataType::BindingEntity, -1};
};

SimulationWalk WalkSimulation(rxSimulation& simulation, int index, rxDataType* displacement, HostDataTypes& hostTypes) {
    SimulationWalk walk;
    walk.index = index;
    walk.syncValue = simulation.GetSyncValue();
    const char* label = simulation.GetLabel();
    walk.label = label != nullptr ? label : "";
    walk.rigidParts = ReadPool(simulation, displacement, kRigidParts);
    walk.flexibleParts = ReadPool(simulation, displacement, kFlexibleParts);
    walk.forcesRead = ReadPool(simulation, &hostTypes.forces, kMarkerPool).read;
    walk.momentsRead = ReadPool(simulation, &hostTypes.moments, kMarkerPool).read;
    for (const BodyRecord& body : walk.flexibleParts.records) {
        walk.modal.push_back(ReadModal(simulation, body.id));
    }
    return walk;
}

// The reader's own open of the file the plug-in reads, against which each simulation the host received
// is checked before it is shown: the plug-in reads bytes past a shrunken end as 0.0, as the host is
// promised, and kvd shows no values made of them.
class HostReads {
public:
    explicit HostReads(kvd::KvdFile& file) : file(file) {}

    // After the plug-in's probe and open, with the simulations it offers: the path still names the file
    // opened here, unchanged, and the plug-in found the steps kvd did, so it opened what kvd opened.
    void Opened(std::size_t simulations) const {
        if (file.stream.handle == nullptr) {
            return;
        }
        ThrowIfReplaced(file);
        ThrowIfChanged(file);
        if (simulations != SimulationCount(file)) {
            ThrowChanged(file, 0, std::to_string(SimulationCount(file)) + " simulations, as kvd's open found",
                         std::to_string(simulations) + " offered by the plug-in");
        }
    }
    // After the plug-in refused to open the file: it refused what kvd's open read, unless that changed.
    void Refused() const {
        if (file.valid) {
            ThrowIfReplaced(file);
            ThrowIfChanged(file);
        }
    }
    // After the host's reads of a simulation: it has the time kvd's open found, the steps its data sets read
    // are as that open found them, and the file is unchanged. They read the step of its time, and the
    // reference step the first time, which the reader's cache keeps from then on.
    void Read(const SimulationWalk& walk) {
        const auto step = static_cast<std::size_t>(walk.index) + 1;
        if (!file.valid || step >= file.timeSteps.size()) {
            return;
        }
        const kvd::TimeStepEntry& opened = file.timeSteps[step];
        if (std::bit_cast<std::uint32_t>(walk.syncValue) != std::bit_cast<std::uint32_t>(opened.time)) {
            ThrowChanged(file, opened.position - kvd::kRecordTimeBytes, "time " + FloatText(opened.time),
                         "time " + FloatText(walk.syncValue) + " of the plug-in's simulation");
        }
        const std::size_t entry = file.EntryAtTime(walk.syncValue);
        ThrowIfChanged(file, {entry, entry + 1, !referenceRead});
        referenceRead = true;
    }

private:
    kvd::KvdFile& file;
    bool referenceRead = false;
};

void WalkSubcase(rxSubcase& subcase, HostDataTypes& hostTypes, HostReads& reads, WalkSink& sink) {
    SubcaseHead head;
    head.label = subcase.GetLabel();
    // The host asks for displacements with the data type the subcase offers, and with its own
    // when the subcase offers none.
    rxDataType* displacement = &hostTypes.displacement;
    for (rxDataType* dataType : subcase.GetDataTypes()) {
        DataTypeInfo info{dataType->GetName(), {}};
        for (const rxDataType::Attribute& attribute : dataType->GetAttributes()) {
            info.attributes.push_back(attribute.name);
        }
        head.dataTypes.push_back(std::move(info));
        if (displacement == &hostTypes.displacement && SameName(dataType->GetName(), kDisplacement)) {
            displacement = dataType;
        }
    }
    const int count = subcase.GetNumSimulations();
    for (int i = 0; i < count; ++i) {
        head.simulations += subcase.GetSimulation(i) != nullptr ? 1 : 0;
    }
    sink.SubcaseStart(head);
    Progress progress("kvd animate", head.simulations, "");
    std::size_t done = 0;
    for (int i = 0; i < count; ++i) {
        rxSimulation* simulation = subcase.GetSimulation(i);
        if (simulation != nullptr) {
            progress.Update(done++);
            SimulationWalk walk = WalkSimulation(*simulation, i, displacement, hostTypes);
            reads.Read(walk);
            sink.Simulation(std::move(walk));
        }
    }
    progress.Finish();
    sink.SubcaseEnd();
}

// Probe, open and the walk over subcase 0; everything the plug-in made is released before return, also
// when a check of the host's reads stops the walk (ReadFailure).
void WalkFile(const ReaderPlugin& plugin, const std::string& file, HostReads& reads, CountingAllocator& allocator,
              WalkSink& sink) {
    WalkHead head;
    head.name = plugin.Name();
    head.filter = plugin.Filter();
    head.file = file;
    head.probe = plugin.Table().probe(file.c_str());
    rxResult* result = plugin.Table().open(file.c_str(), &allocator);
    head.opened = result != nullptr;
    if (result == nullptr) {
        reads.Refused();
    }
    sink.Head(head);
    if (result == nullptr) {
        sink.NoSubcase();
        sink.End();
        return;
    }
    HostDataTypes hostTypes;
    try {
        rxSubcase* subcase = result->GetNumSubcases() > 0 ? result->GetSubcase(0) : nullptr;
        reads.Opened(subcase != nullptr ? static_cast<std::size_t>(std::max(subcase->GetNumSimulations(), 0)) : 0);
        if (subcase != nullptr) {
            WalkSubcase(*subcase, hostTypes, reads, sink);
        } else {
            sink.NoSubcase();
        }
    } catch (const ReadFailure&) {
        result->Release();
        sink.Stop();
        throw;
    }
    result->Release();
    sink.End();
}

// What a sink writes, in order: fixed text, and simulations formatted a batch at a time on other
// threads while the walk goes on, on this thread, as a host's does.
class WalkOutput {
public:
    // Formats a batch's simulations; first tells whether the batch starts its subcase's list.
    using Format = void (*)(TextBuffer& text, const SimulationWalk* simulations, std::size_t count, bool first);

    WalkOutput(Output& out, Format format)
        : format(format), work(AvailableCores() - 1, [&out](std::string_view text) { out.Write(text); }) {}

    void Text(std::string text) {
        FlushBatch();
        work.Add([text = std::move(text)](unsigned, TextBuffer& buffer) { buffer.Append(text); });
    }
    void Simulation(SimulationWalk simulation, bool first) {
        if (!batch) {
            batch = std::make_shared<std::vector<SimulationWalk>>();
            batchFirst = first;
        }
        values += 1 + simulation.rigidParts.records.size() + simulation.flexibleParts.records.size();
        for (const ModalRead& modal : simulation.modal) {
            values += modal.values.size() / 8;
        }
        batch->push_back(std::move(simulation));
        if (values >= kBatchValues || batch->size() >= kBatchSimulations) {
            FlushBatch();
        }
    }
    void Finish() {
        FlushBatch();
        work.Finish();
    }

private:
    // A batch is formatted in about the time the walk takes for it, whatever the model's size.
    static constexpr std::size_t kBatchValues = 2048;
    static constexpr std::size_t kBatchSimulations = 64;

    void FlushBatch() {
        if (!batch) {
            return;
        }
        work.Add([simulations = std::move(batch), format = format, first = batchFirst](unsigned, TextBuffer& text) {
            format(text, simulations->data(), simulations->size(), first);
        });
        batch = nullptr;
        values = 0;
    }

    Format format;
    OrderedWork work;
    std::shared_ptr<std::vector<SimulationWalk>> batch;
    bool batchFirst = false;
    std::size_t values = 0;
};

// The JSON document is laid out to be read: two spaces a level, one member, body or modal list a line.
constexpr int kJsonIndent = 2;

// A printer of the walk's form, writing into text.
template <typename P>
P WalkPrinter(TextBuffer& text) {
    if constexpr (P::kJson) {
        return P(text, {}, kJsonIndent, true);
    } else {
        return P(text, {});
    }
}

double Degrees(float radians) { return static_cast<double>(radians) * 180.0 / std::numbers::pi; }

// The text's line of a flexible body's modes, after its row.
template <typename P>
void ModesRow(P& p, const ModalRead& modal) {
    p.Text("                     modes");
    if (!modal.found) {
        p.Text(" not found");
    }
    for (std::size_t k = 0; k < modal.values.size() && k < modal.indices.size(); ++k) {
        p.Integer(TextOnly(" q/"), modal.indices[k]);
        p.General(TextOnly("="), static_cast<double>(modal.values[k]), 6);
    }
    p.Text("\n");
}

// A data set: in the document whether it was read and its records, each a translation and Euler angles as
// the plug-in handed them; in the table a row per body, its translation to six decimals and its angles in
// degrees to three, a flexible body's row followed by its modes.
template <typename P>
void Pool(P& p, std::string_view key, std::string_view kind, const PoolRead& pool,
          const std::vector<ModalRead>& modal) {
    ObjectScope<P> scope(p, key, pool.records.empty() ? Layout::Inline : Layout::Lines);
    p.Bool(JsonOnly("read"), pool.read);
    if (!pool.read && pool.records.empty()) {
        p.Word(TextOnly("  "), kind);
        p.Text(": not read\n");
    }
    ListScope<P> records(p, "records", Layout::Lines);
    for (const BodyRecord& body : pool.records) {
        ObjectScope<P> record(p);
        p.Word(TextOnly("  ", -9), kind);
        p.Integer(Member("id", " ", 8), body.id);
        {
            ListScope<P> translation(p, "translation");
            for (const float value : body.value.translation) {
                p.Float(JsonOnly(), value);
                p.Fixed(TextOnly(" ", 12), value, 6);
            }
        }
        p.Text("  ");
        {
            ListScope<P> angles(p, "angles");
            for (const float value : body.value.angles) {
                p.Float(JsonOnly(), value);
                p.Fixed(TextOnly(" ", 9), Degrees(value), 3);
            }
        }
        p.Text("\n");
        if constexpr (!P::kJson) {
            const auto found = std::find_if(modal.begin(), modal.end(),
                                            [&body](const ModalRead& bodyModal) { return bodyModal.id == body.id; });
            if (found != modal.end()) {
                ModesRow(p, *found);
            }
        }
    }
}

// One simulation: in the table its line, the column heads and a row per body.
template <typename P>
void Simulation(P& p, const SimulationWalk& simulation) {
    ObjectScope<P> scope(p, {}, Layout::Lines);
    p.Integer(JsonOnly("index"), simulation.index);
    p.Float(JsonOnly("syncValue"), simulation.syncValue);
    p.Name(Member("label", "\n"), simulation.label);
    p.Integer(TextOnly("  (simulation "), simulation.index);
    p.Bool(TextOnly(")  forces "), simulation.forcesRead);
    p.Bool(TextOnly(", moments "), simulation.momentsRead);
    p.Text("\n  body            id            x            y            z    a1 (deg)  a2 (deg)  a3 (deg)\n");
    Pool(p, "rigidParts", "rigid", simulation.rigidParts, {});
    Pool(p, "flexibleParts", "flexible", simulation.flexibleParts, simulation.modal);
    for (const auto& [key, read] : {std::pair{"forces", simulation.forcesRead}, {"moments", simulation.momentsRead}}) {
        ObjectScope<P> set(p, key);
        p.Bool(JsonOnly("read"), read);
    }
    ListScope<P> modal(p, "modal", Layout::Lines);
    for (const ModalRead& body : simulation.modal) {
        ObjectScope<P> record(p);
        p.Integer(JsonOnly("id"), body.id);
        p.Bool(JsonOnly("found"), body.found);
        {
            ListScope<P> values(p, "values");
            for (const float value : body.values) {
                p.Float(JsonOnly(), value);
            }
        }
        ListScope<P> indices(p, "indices");
        for (const std::int64_t index : body.indices) {
            p.Integer(JsonOnly(), index);
        }
    }
}

// A batch of a subcase's simulations, in the document's scopes around them: the document, its subcases,
// the subcase and its list of simulations, which first tells whether the batch starts.
template <typename P>
void Simulations(TextBuffer& text, const SimulationWalk* simulations, std::size_t count, bool first) {
    P printer = WalkPrinter<P>(text);
    printer.Resume(false, Layout::Lines, false);
    printer.Resume(true, Layout::Lines, false);
    printer.Resume(false, Layout::Lines, false);
    printer.Resume(true, Layout::Lines, first);
    for (std::size_t k = 0; k < count; ++k) {
        Simulation(printer, simulations[k]);
    }
}

// The walk as it goes, the table or the document: the head and each subcase's opening and closing here,
// the simulations a batch at a time beside the walk.
template <typename P>
class PrintedWalk : public WalkSink {
public:
    explicit PrintedWalk(Output& out) : output(out, Simulations<P>), printer(WalkPrinter<P>(text)) {}

    void Head(const WalkHead& head) override {
        opened = head.opened;
        printer.Object({}, Layout::Lines);
        {
            ObjectScope<P> reader(printer, "reader");
            printer.Name(Member("name", "reader  "), head.name);
            printer.Name(Member("filter", "  ["), head.filter);
        }
        printer.Name(Member("file", "]\nfile    "), head.file);
        printer.Bool(Member("probe", "  probe "), head.probe);
        printer.Bool(Member("opened", ", opened "), head.opened);
        printer.Text("\n");
        printer.List("subcases", Layout::Lines);
        Flush();
    }
    void NoSubcase() override {
        if (opened) {
            printer.Text("the result has no subcase\n");
        }
    }
    void SubcaseStart(const SubcaseHead& subcase) override {
        printer.Object({}, Layout::Lines);
        printer.Name(Member("label", "subcase "), subcase.label);
        printer.Text(":");
        {
            ListScope<P> dataTypes(printer, "dataTypes", Layout::Lines);
            for (const DataTypeInfo& dataType : subcase.dataTypes) {
                ObjectScope<P> scope(printer);
                printer.Name(Member("name", " "), dataType.name);
                printer.Text(" (");
                {
                    ListScope<P> attributes(printer, "attributes");
                    for (std::size_t i = 0; i < dataType.attributes.size(); ++i) {
                        printer.Name(Member({}, i > 0 ? ", " : ""), dataType.attributes[i]);
                    }
                }
                printer.Text(")");
            }
        }
        printer.Unsigned(TextOnly(", "), subcase.simulations);
        printer.Text(" simulations\n");
        printer.List("simulations", Layout::Lines);
        Flush();
        first = true;
    }
    void Simulation(SimulationWalk simulation) override {
        output.Simulation(std::move(simulation), first);
        if (first) {
            printer.Written();
        }
        first = false;
    }
    void SubcaseEnd() override {
        printer.EndList();
        printer.EndObject();
    }
    void End() override {
        printer.EndList();
        printer.EndObject();
        Flush();
        output.Finish();
    }
    void Stop() override { output.Finish(); }

private:
    void Flush() {
        if (text.Size() > 0) {
            output.Text(std::string(text.View()));
            text.Clear();
        }
    }

    WalkOutput output;
    TextBuffer text;
    P printer;
    bool opened = false;
    bool first = true;
};

int RunAnimate(const AnimateOptions& options) {
    // A path the reader refuses outright (a directory, a FIFO, a device) is no result to walk; one that
    // names nothing is handed to the plug-in, which refuses it as the host would see.
    if (const kvd::KvdStream stream(options.file); stream.handle == nullptr && stream.kind != kvd::FileKind::Unopened) {
        ReportError("animate", options.file, UnopenedText(stream));
        return kExitUnreadable;
    }
    const std::string pluginPath = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
    ReaderPlugin plugin;
    if (!plugin.Load(pluginPath)) {
        ReportError("animate", pluginPath, "cannot load the reader plug-in: " + plugin.Error());
        return kExitUnreadable;
    }
    // The plug-in tells the host nothing of a short index; the reader's own open tells kvd, and stays open
    // while the plug-in reads, for the checks of what the host received.
    kvd::OpenReport opened;
    kvd::KvdFile watched(options.file, false, &opened);
    if (watched.valid) {
        WarnIfIndexShort("animate", watched, opened);
    }
    Output out("animate");
    if (!out.Open("", {options.file, pluginPath})) {
        return kExitUsage;
    }
    std::unique_ptr<WalkSink> sink;
    if (options.json) {
        sink = std::make_unique<PrintedWalk<JsonPrinter>>(out);
    } else {
        sink = std::make_unique<PrintedWalk<TextPrinter>>(out);
    }
    CountingAllocator allocator;
    std::string failure;
    try {
        HostReads reads(watched);
        WalkFile(plugin, options.file, reads, allocator, *sink);
    } catch (const ReadFailure& stopped) {
        failure = stopped.what();
    }
    sink.reset();
    // The framework keeps the allocator it was last given; it must not outlive this one.
    rxObject::Allocator(nullptr);
    plugin.Unload();
    if (allocator.Live() != 0) {
        ReportError("animate", options.file,
                    std::to_string(allocator.Live()) + " objects of the plug-in were not freed");
    }
    if (!failure.empty()) {
        ReportError("animate", options.file, failure);
        return kExitUnreadable;
    }
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddAnimate(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<AnimateOptions>();
    CLI::App* command =
        app.add_subcommand("animate", "Load the reader plug-in as the host does and animate a result file through it");
    command->add_option("FILE", options->file, "Result file, handed to the plug-in as given")->required();
    command->add_option("--plugin", options->plugin, "The plug-in to load (default: liborvane_kvd.so next to kvd, or in ../lib from kvd's folder)")
        ->check(PathArgument())
        ->option_text("PATH");
    command->add_flag("--json", options->json, "Write the walk as a JSON document");
    SetFooter(*command, "",
              {{kExitOk, "the walk completed, whatever the file held (a missing file included)"},
               {kExitUsage},
               {kExitUnreadable, "the plug-in cannot be loaded, FILE is no regular file, or it changed while it was read"}});
    command->callback([options, &exitStatus] { exitStatus = RunAnimate(*options); });
}

}  // namespace kvdtool
