// kvd animate: the reference host; loads the plug-in, walks a result as the host does and shows it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <numbers>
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
#include "tools/kvd/PluginLoader.h"

namespace kvdtool {
namespace {

using Json = nlohmann::ordered_json;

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

struct SubcaseWalk {
    std::string label;
    std::vector<DataTypeInfo> dataTypes;
    std::vector<SimulationWalk> simulations;
};

struct Walk {
    std::string name;
    std::string filter;
    std::string file;
    bool probe = false;
    bool opened = false;
    std::vector<SubcaseWalk> subcases;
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

SubcaseWalk WalkSubcase(rxSubcase& subcase, HostDataTypes& hostTypes) {
    SubcaseWalk walk;
    walk.label = subcase.GetLabel();
    // The host asks for displacements with the data type the subcase offers, and with its own
    // when the subcase offers none.
    rxDataType* displacement = &hostTypes.displacement;
    for (rxDataType* dataType : subcase.GetDataTypes()) {
        DataTypeInfo info{dataType->GetName(), {}};
        for (const rxDataType::Attribute& attribute : dataType->GetAttributes()) {
            info.attributes.push_back(attribute.name);
        }
        walk.dataTypes.push_back(std::move(info));
        if (displacement == &hostTypes.displacement && SameName(dataType->GetName(), kDisplacement)) {
            displacement = dataType;
        }
    }
    const int count = subcase.GetNumSimulations();
    for (int i = 0; i < count; ++i) {
        rxSimulation* simulation = subcase.GetSimulation(i);
        if (simulation != nullptr) {
            walk.simulations.push_back(WalkSimulation(*simulation, i, displacement, hostTypes));
        }
    }
    return walk;
}

// Probe, open and the walk over subcase 0; everything the plug-in made is released before return.
Walk WalkFile(const ReaderPlugin& plugin, const std::string& file, CountingAllocator& allocator) {
    Walk walk;
    walk.name = plugin.Name();
    walk.filter = plugin.Filter();
    walk.file = file;
    walk.probe = plugin.Table().probe(file.c_str());
    rxResult* result = plugin.Table().open(file.c_str(), &allocator);
    walk.opened = result != nullptr;
    if (result == nullptr) {
        return walk;
    }
    HostDataTypes hostTypes;
    if (result->GetNumSubcases() > 0) {
        if (rxSubcase* subcase = result->GetSubcase(0)) {
            walk.subcases.push_back(WalkSubcase(*subcase, hostTypes));
        }
    }
    result->Release();
    return walk;
}

Json PoolJson(const PoolRead& pool) {
    Json records = Json::array();
    for (const BodyRecord& body : pool.records) {
        const float* t = body.value.translation;
        const float* a = body.value.angles;
        records.push_back({{"id", body.id},
                           {"translation", {JsonFloat(t[0]), JsonFloat(t[1]), JsonFloat(t[2])}},
                           {"angles", {JsonFloat(a[0]), JsonFloat(a[1]), JsonFloat(a[2])}}});
    }
    return {{"read", pool.read}, {"records", std::move(records)}};
}

Json WalkJson(const Walk& walk) {
    Json subcases = Json::array();
    for (const SubcaseWalk& subcase : walk.subcases) {
        Json dataTypes = Json::array();
        for (const DataTypeInfo& dataType : subcase.dataTypes) {
            dataTypes.push_back({{"name", dataType.name}, {"attributes", dataType.attributes}});
        }
        Json simulations = Json::array();
        for (const SimulationWalk& simulation : subcase.simulations) {
            Json modal = Json::array();
            for (const ModalRead& body : simulation.modal) {
                Json values = Json::array();
                for (float value : body.values) {
                    values.push_back(JsonFloat(value));
                }
                modal.push_back(
                    {{"id", body.id}, {"found", body.found}, {"values", std::move(values)}, {"indices", body.indices}});
            }
            simulations.push_back({{"index", simulation.index},
                                   {"syncValue", JsonFloat(simulation.syncValue)},
                                   {"label", simulation.label},
                                   {"rigidParts", PoolJson(simulation.rigidParts)},
                                   {"flexibleParts", PoolJson(simulation.flexibleParts)},
                                   {"forces", {{"read", simulation.forcesRead}}},
                                   {"moments", {{"read", simulation.momentsRead}}},
                                   {"modal", std::move(modal)}});
        }
        subcases.push_back(
            {{"label", subcase.label}, {"dataTypes", std::move(dataTypes)}, {"simulations", std::move(simulations)}});
    }
    return {{"reader", {{"name", walk.name}, {"filter", walk.filter}}},
            {"file", walk.file},
            {"probe", walk.probe},
            {"opened", walk.opened},
            {"subcases", std::move(subcases)}};
}

std::string ScalarText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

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

// Values that round to zero at the printed precision are shown as 0, without a sign.
double Shown(double value, double resolution) { return std::fabs(value) < resolution ? 0.0 : value; }

double Degrees(float radians) { return static_cast<double>(radians) * 180.0 / std::numbers::pi; }

const char* YesNo(bool value) { return value ? "yes" : "no"; }

void PrintPool(std::ostream& out, const char* kind, const PoolRead& pool, const std::vector<ModalRead>& modal) {
    if (!pool.read && pool.records.empty()) {
        out << "  " << kind << ": not read\n";
        return;
    }
    for (const BodyRecord& body : pool.records) {
        const float* t = body.value.translation;
        const float* a = body.value.angles;
        char row[192];
        std::snprintf(row, sizeof row, "  %-9s %8d %12.6f %12.6f %12.6f   %9.3f %9.3f %9.3f\n", kind, body.id,
                      Shown(t[0], 5e-7), Shown(t[1], 5e-7), Shown(t[2], 5e-7), Shown(Degrees(a[0]), 5e-4),
                      Shown(Degrees(a[1]), 5e-4), Shown(Degrees(a[2]), 5e-4));
        out << row;
        for (const ModalRead& bodyModal : modal) {
            if (bodyModal.id != body.id) {
                continue;
            }
            out << "  " << std::string(18, ' ') << " modes";
            if (!bodyModal.found) {
                out << " not found";
            }
            for (std::size_t k = 0; k < bodyModal.values.size() && k < bodyModal.indices.size(); ++k) {
                char mode[64];
                std::snprintf(mode, sizeof mode, " q/%lld=%.6g", static_cast<long long>(bodyModal.indices[k]),
                              static_cast<double>(bodyModal.values[k]));
                out << mode;
            }
            out << '\n';
            break;
        }
    }
}

void PrintWalk(std::ostream& out, const Walk& walk) {
    out << "reader  " << walk.name << "  [" << walk.filter << "]\n";
    out << "file    " << walk.file << "  probe " << YesNo(walk.probe) << ", opened " << YesNo(walk.opened) << '\n';
    if (walk.opened && walk.subcases.empty()) {
        out << "the result has no subcase\n";
    }
    for (const SubcaseWalk& subcase : walk.subcases) {
        out << "subcase " << subcase.label << ':';
        for (const DataTypeInfo& dataType : subcase.dataTypes) {
            out << ' ' << dataType.name << " (";
            for (std::size_t i = 0; i < dataType.attributes.size(); ++i) {
                out << (i > 0 ? ", " : "") << dataType.attributes[i];
            }
            out << ')';
        }
        out << ", " << subcase.simulations.size() << " simulations\n";
        for (const SimulationWalk& simulation : subcase.simulations) {
            out << '\n'
                << simulation.label << "  (simulation " << simulation.index << ")  forces "
                << YesNo(simulation.forcesRead) << ", moments " << YesNo(simulation.momentsRead) << '\n';
            char head[192];
            std::snprintf(head, sizeof head, "  %-9s %8s %12s %12s %12s   %9s %9s %9s\n", "body", "id", "x", "y", "z",
                          "a1 (deg)", "a2 (deg)", "a3 (deg)");
            out << head;
            PrintPool(out, "rigid", simulation.rigidParts, {});
            PrintPool(out, "flexible", simulation.flexibleParts, simulation.modal);
        }
    }
}

int RunAnimate(const AnimateOptions& options) {
    const std::string pluginPath = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
    ReaderPlugin plugin;
    if (!plugin.Load(pluginPath)) {
        std::cerr << "kvd animate: cannot load the reader plug-in " << pluginPath << ": " << plugin.Error() << '\n';
        return kExitUnreadable;
    }
    CountingAllocator allocator;
    const Walk walk = WalkFile(plugin, options.file, allocator);
    // The framework keeps the allocator it was last given; it must not outlive this one.
    rxObject::Allocator(nullptr);
    plugin.Unload();
    if (options.json) {
        std::string document;
        WriteDocument(document, WalkJson(walk), 0);
        std::cout << document << '\n';
    } else {
        PrintWalk(std::cout, walk);
    }
    if (allocator.Live() != 0) {
        std::cerr << "kvd animate: " << allocator.Live() << " objects of the plug-in were not freed\n";
    }
    return kExitOk;
}

void AddAnimate(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<AnimateOptions>();
    CLI::App* command =
        app.add_subcommand("animate", "Load the reader plug-in as the host does and animate a result file through it");
    command->add_option("FILE", options->file, "Result file, handed to the plug-in as given")->required();
    command->add_option("--plugin", options->plugin, "The plug-in to load (default: liborvane_kvd.so next to kvd)");
    command->add_flag("--json", options->json, "Write the walk as a JSON document");
    command->callback([options, &exitStatus] { exitStatus = RunAnimate(*options); });
}

const RegisterCommand registered{Command{10, &AddAnimate}};

}  // namespace
}  // namespace kvdtool
