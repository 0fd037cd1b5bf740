// kvd animate: the reference host; loads the plug-in, walks a result as the host does and shows it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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
#include "tools/kvd/JsonFloat.h"
#include "tools/kvd/NumberFormat.h"
#include "tools/kvd/OrderedWork.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/PluginLoader.h"
#include "tools/kvd/Progress.h"
#include "tools/kvd/ReportCommon.h"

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

void WalkSubcase(rxSubcase& subcase, HostDataTypes& hostTypes, WalkSink& sink) {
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
    for (int i = 0; i < count; ++i) {
        rxSimulation* simulation = subcase.GetSimulation(i);
        if (simulation != nullptr) {
            sink.Simulation(WalkSimulation(*simulation, i, displacement, hostTypes));
        }
    }
    sink.SubcaseEnd();
}

// Probe, open and the walk over subcase 0; everything the plug-in made is released before return.
void WalkFile(const ReaderPlugin& plugin, const std::string& file, CountingAllocator& allocator, WalkSink& sink) {
    WalkHead head;
    head.name = plugin.Name();
    head.filter = plugin.Filter();
    head.file = file;
    head.probe = plugin.Table().probe(file.c_str());
    rxResult* result = plugin.Table().open(file.c_str(), &allocator);
    head.opened = result != nullptr;
    sink.Head(head);
    if (result == nullptr) {
        sink.NoSubcase();
        sink.End();
        return;
    }
    HostDataTypes hostTypes;
    rxSubcase* subcase = result->GetNumSubcases() > 0 ? result->GetSubcase(0) : nullptr;
    if (subcase != nullptr) {
        WalkSubcase(*subcase, hostTypes, sink);
    } else {
        sink.NoSubcase();
    }
    result->Release();
    sink.End();
}

Json DataTypesJson(const std::vector<DataTypeInfo>& dataTypes) {
    Json list = Json::array();
    for (const DataTypeInfo& dataType : dataTypes) {
        Json attributes = Json::array();
        for (const std::string& attribute : dataType.attributes) {
            attributes.push_back(TextOf(attribute));
        }
        list.push_back({{"name", TextOf(dataType.name)}, {"attributes", std::move(attributes)}});
    }
    return list;
}

std::string ScalarText(const Json& value) { return value.dump(); }

// Lists of numbers, and objects whose values are no more than that, fit on one line.
bool IsFlat(const Json& value) {
    if (value.is_array()) {
        return std::all_of(value.begin(), value.end(), [](const Json& element) { return element.is_primitive(); });
    }
    if (value.is_object()) {
        return std::all_of(value.begin(), value.end(), [](const Json& element) {
            return element.is_primitive() || (element.is_array() && IsFlat(element));
        });
    }
    return true;
}

void WriteFlat(std::string& out, const Json& value) {
    if (!value.is_structured()) {
        out += ScalarText(value);
        return;
    }
    out += value.is_object() ? '{' : '[';
    for (auto element = value.begin(); element != value.end(); ++element) {
        if (element != value.begin()) {
            out += ", ";
        }
        if (value.is_object()) {
            out += ScalarText(Json(element.key())) + ": ";
        }
        WriteFlat(out, *element);
    }
    out += value.is_object() ? '}' : ']';
}

// The document laid out as it is meant to be read: one body, data type or modal list a line.
void WriteDocument(std::string& out, const Json& value, std::size_t indent) {
    if (IsFlat(value) || value.empty()) {
        WriteFlat(out, value);
        return;
    }
    const std::string inner(indent + 2, ' ');
    out += value.is_object() ? "{\n" : "[\n";
    for (auto element = value.begin(); element != value.end(); ++element) {
        out += inner;
        if (value.is_object()) {
            out += ScalarText(Json(element.key())) + ": ";
        }
        WriteDocument(out, *element, indent + 2);
        out += std::next(element) != value.end() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ');
    out += value.is_object() ? '}' : ']';
}

// What the sinks write, in order: fixed text, and simulations formatted a batch at a time on other
// threads while the walk goes on, on this thread, as a host's does.
class Pieces {
public:
    using Format = void (*)(TextBuffer& text, const SimulationWalk& simulation);

    Pieces(Output& out, Format format)
        : format(format), work(AvailableCores() - 1, [&out](std::string_view text) { out.Write(text); }) {}

    void Text(std::string text) {
        FlushBatch();
        work.Add([text = std::move(text)](unsigned, TextBuffer& buffer) { buffer.Append(text); });
    }
    // The simulation's text follows prefix.
    void Simulation(std::string prefix, SimulationWalk simulation) {
        if (!batch) {
            batch = std::make_shared<std::vector<Entry>>();
        }
        values += 1 + simulation.rigidParts.records.size() + simulation.flexibleParts.records.size();
        for (const ModalRead& modal : simulation.modal) {
            values += modal.values.size() / 8;
        }
        batch->push_back(Entry{std::move(prefix), std::move(simulation)});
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

    struct Entry {
        std::string prefix;
        SimulationWalk simulation;
    };

    void FlushBatch() {
        if (!batch) {
            return;
        }
        work.Add([entries = std::move(batch), format = format](unsigned, TextBuffer& text) {
            for (const Entry& entry : *entries) {
                text.Append(entry.prefix);
                format(text, entry.simulation);
            }
        });
        batch = nullptr;
        values = 0;
    }

    Format format;
    OrderedWork work;
    std::shared_ptr<std::vector<Entry>> batch;
    std::size_t values = 0;
};

// Floats as FloatText writes them, in a list laid out as WriteDocument lays out a flat one.
void AppendFloatList(TextBuffer& text, const float* values, std::size_t count) {
    text.Append('[');
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) {
            text.Append(std::string_view(", "));
        }
        text.JsonFloat(values[k]);
    }
    text.Append(']');
}

// A data set's object as WriteDocument lays out PoolJson at depth 10: one record a line.
void AppendPoolJson(TextBuffer& text, const PoolRead& pool) {
    const std::string_view read = pool.read ? "true" : "false";
    if (pool.records.empty()) {
        text.Append(std::string_view(R"({"read": )"));
        text.Append(read);
        text.Append(std::string_view(R"(, "records": []})"));
        return;
    }
    text.Append(std::string_view("{\n            \"read\": "));
    text.Append(read);
    text.Append(std::string_view(",\n            \"records\": [\n"));
    for (std::size_t i = 0; i < pool.records.size(); ++i) {
        const BodyRecord& body = pool.records[i];
        text.Append(std::string_view(R"(              {"id": )"));
        text.Integer(body.id);
        text.Append(std::string_view(R"(, "translation": )"));
        AppendFloatList(text, body.value.translation, 3);
        text.Append(std::string_view(R"(, "angles": )"));
        AppendFloatList(text, body.value.angles, 3);
        text.Append(i + 1 < pool.records.size() ? std::string_view("},\n") : std::string_view("}\n"));
    }
    text.Append(std::string_view("            ]\n          }"));
}

// One simulation as WriteDocument lays out SimulationJson at depth 8, made without a document model:
// a large model's walk is mostly these. Its label is already the JSON string.
void AppendSimulationJson(TextBuffer& text, const SimulationWalk& simulation) {
    text.Append(std::string_view("{\n          \"index\": "));
    text.Integer(simulation.index);
    text.Append(std::string_view(",\n          \"syncValue\": "));
    text.JsonFloat(simulation.syncValue);
    text.Append(std::string_view(",\n          \"label\": "));
    text.Append(simulation.label);
    text.Append(std::string_view(",\n          \"rigidParts\": "));
    AppendPoolJson(text, simulation.rigidParts);
    text.Append(std::string_view(",\n          \"flexibleParts\": "));
    AppendPoolJson(text, simulation.flexibleParts);
    text.Append(simulation.forcesRead ? std::string_view(",\n          \"forces\": {\"read\": true}")
                                      : std::string_view(",\n          \"forces\": {\"read\": false}"));
    text.Append(simulation.momentsRead ? std::string_view(",\n          \"moments\": {\"read\": true}")
                                       : std::string_view(",\n          \"moments\": {\"read\": false}"));
    text.Append(std::string_view(",\n          \"modal\": "));
    if (simulation.modal.empty()) {
        text.Append(std::string_view("[]"));
    } else {
        text.Append(std::string_view("[\n"));
        for (std::size_t i = 0; i < simulation.modal.size(); ++i) {
            const ModalRead& modal = simulation.modal[i];
            text.Append(std::string_view(R"(            {"id": )"));
            text.Integer(modal.id);
            text.Append(modal.found ? std::string_view(R"(, "found": true, "values": )")
                                    : std::string_view(R"(, "found": false, "values": )"));
            AppendFloatList(text, modal.values.data(), modal.values.size());
            text.Append(std::string_view(R"(, "indices": [)"));
            for (std::size_t k = 0; k < modal.indices.size(); ++k) {
                if (k > 0) {
                    text.Append(std::string_view(", "));
                }
                text.Integer(modal.indices[k]);
            }
            text.Append(i + 1 < simulation.modal.size() ? std::string_view("]},\n") : std::string_view("]}\n"));
        }
        text.Append(std::string_view("          ]"));
    }
    text.Append(std::string_view("\n        }"));
}

// The document as WriteDocument lays it out, written as the walk goes: the outer object, the subcases
// and each subcase's simulations are opened and closed here, and every other value is laid out by
// WriteDocument on its own, one simulation at a time.
class JsonSink : public WalkSink {
public:
    explicit JsonSink(Output& out) : pieces(out, AppendSimulationJson) {}

    void Head(const WalkHead& head) override {
        text = "{\n";
        Member("reader", {{"name", TextOf(head.name)}, {"filter", TextOf(head.filter)}}, 2);
        Member("file", TextOf(head.file), 2);
        Member("probe", head.probe, 2);
        Member("opened", head.opened, 2);
        text += "  \"subcases\": ";
        Flush();
    }
    void NoSubcase() override { pieces.Text("[]"); }
    void SubcaseStart(const SubcaseHead& subcase) override {
        label = TextOf(subcase.label);
        dataTypes = DataTypesJson(subcase.dataTypes);
        simulations = 0;
        pieces.Text("[\n    ");
    }
    void Simulation(SimulationWalk simulation) override {
        if (simulations++ == 0) {
            // A subcase with a simulation is never flat.
            text = "{\n";
            Member("label", label, 6);
            Member("dataTypes", dataTypes, 6);
            text += "      \"simulations\": [\n        ";
        } else {
            text = ",\n        ";
        }
        // Text is made on this thread, so the formatting threads allocate nothing of their own.
        simulation.label = Json(TextOf(simulation.label)).dump();
        pieces.Simulation(std::move(text), std::move(simulation));
        text.clear();
    }
    void SubcaseEnd() override {
        if (simulations > 0) {
            text = "\n      ]\n    }";
        } else {
            text.clear();
            WriteDocument(text, {{"label", label}, {"dataTypes", dataTypes}, {"simulations", Json::array()}}, 4);
        }
        text += "\n  ]";
        Flush();
    }
    void End() override {
        pieces.Text("\n}\n");
        pieces.Finish();
    }

private:
    void Member(const char* key, const Json& value, std::size_t indent) {
        text += std::string(indent, ' ') + ScalarText(Json(key)) + ": ";
        WriteDocument(text, value, indent);
        text += ",\n";
    }
    void Flush() {
        pieces.Text(std::move(text));
        text.clear();
    }

    Pieces pieces;
    std::string text;
    std::string label;
    Json dataTypes;
    std::size_t simulations = 0;
};

// Values that round to zero at the printed precision are shown as 0, without a sign.
double Shown(double value, double resolution) { return std::fabs(value) < resolution ? 0.0 : value; }

double Degrees(float radians) { return static_cast<double>(radians) * 180.0 / std::numbers::pi; }

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// A data set's rows of the table; a flexible body's row is followed by its modes.
void AppendPoolRows(TextBuffer& text, std::string_view kind, const PoolRead& pool,
                    const std::vector<ModalRead>& modal) {
    if (!pool.read && pool.records.empty()) {
        text.Append(std::string_view("  "));
        text.Append(kind);
        text.Append(std::string_view(": not read\n"));
        return;
    }
    for (const BodyRecord& body : pool.records) {
        const float* t = body.value.translation;
        const float* a = body.value.angles;
        // "  %-9s %8d %12.6f %12.6f %12.6f   %9.3f %9.3f %9.3f\n"
        text.Append(std::string_view("  "));
        text.Padded(kind, 9, true);
        text.Append(' ');
        text.Padded(body.id, 8);
        for (int c = 0; c < 3; ++c) {
            text.Append(' ');
            text.Fixed(Shown(t[c], 5e-7), 6, 12);
        }
        text.Append(std::string_view("  "));
        for (int c = 0; c < 3; ++c) {
            text.Append(' ');
            text.Fixed(Shown(Degrees(a[c]), 5e-4), 3, 9);
        }
        text.Append('\n');
        for (const ModalRead& bodyModal : modal) {
            if (bodyModal.id != body.id) {
                continue;
            }
            text.Append(std::string_view("                     modes"));
            if (!bodyModal.found) {
                text.Append(std::string_view(" not found"));
            }
            for (std::size_t k = 0; k < bodyModal.values.size() && k < bodyModal.indices.size(); ++k) {
                text.Append(std::string_view(" q/"));
                text.Integer(bodyModal.indices[k]);
                text.Append('=');
                text.General(static_cast<double>(bodyModal.values[k]), 6);
            }
            text.Append('\n');
            break;
        }
    }
}

// One simulation's part of the table: its line, the column heads, a row per body. Its label is
// already written as text.
void AppendSimulationTable(TextBuffer& text, const SimulationWalk& simulation) {
    text.Append('\n');
    text.Append(simulation.label);
    text.Append(std::string_view("  (simulation "));
    text.Integer(simulation.index);
    text.Append(std::string_view(")  forces "));
    text.Append(std::string_view(YesNo(simulation.forcesRead)));
    text.Append(std::string_view(", moments "));
    text.Append(std::string_view(YesNo(simulation.momentsRead)));
    text.Append(std::string_view(
        "\n  body            id            x            y            z    a1 (deg)  a2 (deg)  a3 (deg)\n"));
    AppendPoolRows(text, "rigid", simulation.rigidParts, {});
    AppendPoolRows(text, "flexible", simulation.flexibleParts, simulation.modal);
}

class TextSink : public WalkSink {
public:
    explicit TextSink(Output& out) : pieces(out, AppendSimulationTable) {}

    void Head(const WalkHead& head) override {
        opened = head.opened;
        text << "reader  " << TextOf(head.name) << "  [" << TextOf(head.filter) << "]\n";
        text << "file    " << TextOf(head.file) << "  probe " << YesNo(head.probe) << ", opened " << YesNo(head.opened)
             << '\n';
        Flush();
    }
    void NoSubcase() override {
        if (opened) {
            pieces.Text("the result has no subcase\n");
        }
    }
    void SubcaseStart(const SubcaseHead& subcase) override {
        text << "subcase " << TextOf(subcase.label) << ':';
        for (const DataTypeInfo& dataType : subcase.dataTypes) {
            text << ' ' << TextOf(dataType.name) << " (";
            for (std::size_t i = 0; i < dataType.attributes.size(); ++i) {
                text << (i > 0 ? ", " : "") << TextOf(dataType.attributes[i]);
            }
            text << ')';
        }
        text << ", " << subcase.simulations << " simulations\n";
        Flush();
        progress.emplace("kvd animate", subcase.simulations, !DataOnTerminal(""));
    }
    void Simulation(SimulationWalk simulation) override {
        if (progress) {
            progress->Update(done++);
        }
        simulation.label = TextOf(simulation.label);
        pieces.Simulation({}, std::move(simulation));
    }
    void SubcaseEnd() override { progress.reset(); }
    void End() override { pieces.Finish(); }

private:
    void Flush() {
        pieces.Text(text.str());
        text.str({});
    }

    Pieces pieces;
    std::ostringstream text;
    bool opened = false;
    std::optional<Progress> progress;
    std::size_t done = 0;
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
    Output out("animate");
    JsonSink json(out);
    TextSink table(out);
    CountingAllocator allocator;
    WalkFile(plugin, options.file, allocator, options.json ? static_cast<WalkSink&>(json) : table);
    // The framework keeps the allocator it was last given; it must not outlive this one.
    rxObject::Allocator(nullptr);
    plugin.Unload();
    if (allocator.Live() != 0) {
        ReportError("animate", options.file,
                    std::to_string(allocator.Live()) + " objects of the plug-in were not freed");
    }
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddAnimate(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<AnimateOptions>();
    CLI::App* command =
        app.add_subcommand("animate", "Load the reader plug-in as the host does and animate a result file through it");
    command->add_option("FILE", options->file, "Result file, handed to the plug-in as given")->required();
    command->add_option("--plugin", options->plugin, "The plug-in to load (default: liborvane_kvd.so next to kvd)");
    command->add_flag("--json", options->json, "Write the walk as a JSON document");
    command->callback([options, &exitStatus] { exitStatus = RunAnimate(*options); });
}

}  // namespace kvdtool
