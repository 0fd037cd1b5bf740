// kvd animate: the reference host; loads the plug-in, walks a result as the host does and shows it (the
// walk's document is contents/WalkDocument.h).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FlxInterfaceSimulation.h"
#include "contents/Errors.h"
#include "contents/IndexWarning.h"
#include "contents/ReadFailure.h"
#include "contents/WalkCheck.h"
#include "contents/WalkDocument.h"
#include "file/KvdFile.h"
#include "rxAllocator.h"
#include "rxDataSet.h"
#include "rxDataType.h"
#include "rxObject.h"
#include "rxOrientationDataSet.h"
#include "rxResult.h"
#include "rxSimulation.h"
#include "rxSubcase.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/PluginLoader.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

// Drives a reader plug-in through one pass over a result and turns what it hands over into text or
// JSON. RunAnimate loads the plug-in and picks a sink; WalkFile opens the file and calls the sink
// as it goes through subcase 0. What the plug-in's objects hold is copied into plain structs
// first, so those objects can be released while output is still being formatted. The sinks pass
// fixed text and simulations to a WalkOutput, whose queue keeps the order of the calls. Teardown
// has an order too: sink, allocator, plug-in, then the check for leftover objects.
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

// The host's allocator: counts the blocks it hands out, so that a walk can tell whether the
// plug-in's objects were all freed once everything was released.
class CountingAllocator : public rxAllocator {
public:
    void* Allocate(std::size_t size) noexcept override {
        void* block = rxAllocator::Allocate(size);
        // A failed allocation is not counted, and Free skips null in the same way, so the count is
        // back at 0 exactly when each block handed out has come back.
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

// Folds ASCII letters only, whatever the locale: "DISPLACEMENT" equals "Displacement", since 'D' -
// 'A' + 'a' is 'd'. Names of different length are unequal, because std::equal is given both ends.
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
            BodyRecord body{record.id, {}};
            std::copy_n(record.value.translation, 3, body.value.translation);
            std::copy_n(record.value.angles, 3, body.value.angles);
            answer.records.push_back(body);
        }
    }
    dataSet->Release();
    return answer;
}

// Asks for a flexible body's mode values and mode indices through the extra interface a simulation
// may implement. Without that interface the answer is "not found" under the body's id, so the
// output still has an entry for the body.
ModalRead ReadModal(rxSimulation& simulation, int bodyId) {
    ModalRead modal;
    modal.id = bodyId;
    auto* flexible = dynamic_cast<FlxInterfaceSimulation*>(&simulation);
    if (flexible == nullptr) {
        return modal;
    }
    // Filled as locals and moved over when both queries succeed, so that values are not shown
    // without the indices that name them.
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

// The data types the host asks with. They live in WalkFile for the whole walk, because WalkSubcase
// and WalkSimulation pass pointers to them into the plug-in.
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
    // A null label becomes an empty one; building a std::string from null is undefined.
    walk.label = label != nullptr ? label : "";
    walk.rigidParts = ReadPool(simulation, displacement, kRigidParts);
    walk.flexibleParts = ReadPool(simulation, displacement, kFlexibleParts);
    // The marker data sets are requested for their read flag alone; any records they gave are
    // dropped with the temporary.
    walk.forcesRead = ReadPool(simulation, &hostTypes.forces, kMarkerPool).read;
    walk.momentsRead = ReadPool(simulation, &hostTypes.moments, kMarkerPool).read;
    // The ids come from the flexible pool, so that pool must be read before the modal queries.
    for (const BodyRecord& body : walk.flexibleParts.records) {
        walk.modal.push_back(ReadModal(simulation, body.id));
    }
    return walk;
}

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
    std::unique_ptr<WalkSink> sink = PrintedWalk(options.json, [&out](std::string_view text) { out.Write(text); });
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
    command
        ->add_option("--plugin", options->plugin,
                     "The plug-in to load (default: liborvane_kvd.so next to kvd, or in ../lib from kvd's folder)")
        ->check(PathArgument())
        ->option_text("PATH");
    command->add_flag("--json", options->json, "Write the walk as a JSON document");
    SetFooter(
        *command, "",
        {{kExitOk, "the walk completed, whatever the file held (a missing file included)"},
         {kExitUsage},
         {kExitUnreadable, "the plug-in cannot be loaded, FILE is no regular file, or it changed while it was read"}});
    command->callback([options, &exitStatus] { exitStatus = RunAnimate(*options); });
}

}  // namespace kvdtool
