// The dataset's names and attributes, from the catalogue's counts and the options.
#include "contents/DatasetLayout.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "contents/HostValues.h"
#include "contents/MotionArrays.h"
#include "contents/Names.h"
#include "contents/ReportCommon.h"
#include "kvd/Version.h"

namespace kvdtool {

namespace {

using Attributes = std::vector<DatasetAttribute>;

// Without units the attribute is left out altogether rather than written empty, as for the
// simulation number or the marker forces.
Attributes Named(std::string longName, std::string_view units = {}) {
    Attributes out{{"long_name", std::move(longName)}};
    if (!units.empty()) {
        out.push_back({"units", std::string(units)});
    }
    return out;
}

// Fills a layout it only refers to. Coordinates go straight into it while data variables wait in a
// list of their own, so the two kinds can be named in any mix. Until Finish is called the layout
// holds no data variable.
class Builder {
public:
    explicit Builder(DatasetLayout& layout) : layout(layout) {}

    void Dimension(std::string name, std::size_t size) { layout.dimensions.push_back({std::move(name), size}); }

    // The subject says what the values belong to when the kind of values alone does not: a body's
    // place for mode numbers, a block's place for members and components. Others leave it 0.
    void Coordinate(std::string name, std::vector<std::string> dimensions, DatasetType type, DatasetValues values,
                    Attributes attributes, std::size_t subject = 0) {
        layout.variables.push_back(
            {std::move(name), std::move(dimensions), type, values, subject, true, std::move(attributes), {}});
    }

    // Data variables are all 32-bit floats, and the false flag marks them as no coordinate, which
    // is what makes them candidates for chunking.
    void Data(std::string name, std::vector<std::string> dimensions, DatasetValues values, Attributes attributes,
              std::size_t subject = 0) {
        data.push_back({std::move(name),
                        std::move(dimensions),
                        DatasetType::Float32,
                        values,
                        subject,
                        false,
                        std::move(attributes),
                        {}});
    }

    // The coordinates come first, then the data variables in the order they were named.
    void Finish() {
        for (DatasetVariable& variable : data) {
            layout.variables.push_back(std::move(variable));
        }
    }

private:
    DatasetLayout& layout;
    std::vector<DatasetVariable> data;
};

// The places of the bodies along the body dimension. With no choice given that is every body in
// file order; a given list is kept in its own order, and an empty one chooses none. Describing the
// dataset and filling its coordinates both go through here, so their lengths and order agree.
std::vector<std::size_t> ChosenBodies(const BodyList& bodies, const DatasetOptions& options) {
    if (!options.bodies) {
        std::vector<std::size_t> every(bodies.Size());
        for (std::size_t b = 0; b < every.size(); ++b) {
            every[b] = b;
        }
        return every;
    }
    for (const std::size_t b : *options.bodies) {
        if (b >= bodies.Size()) {
            throw std::invalid_argument("the file has no body " + std::to_string(b));
        }
    }
    return *options.bodies;
}

}  // namespace

// The pointer leads into the vector of dimensions, so it must not be kept across the adding of
// another one.
const DatasetDimension* DatasetLayout::Dimension(std::string_view name) const {
    for (const DatasetDimension& dimension : dimensions) {
        if (dimension.name == name) {
            return &dimension;
        }
    }
    return nullptr;
}

const DatasetVariable* DatasetLayout::Variable(std::string_view name) const {
    for (const DatasetVariable& variable : variables) {
        if (variable.name == name) {
            return &variable;
        }
    }
    return nullptr;
}

namespace {

// The dimensions of a data variable that a chunk holds whole (its components), and whether it has values.
struct ChunkRow {
    std::size_t partBytes = sizeof(float);  // a chunk's bytes of one simulation
    std::size_t rowBytes = sizeof(float);   // every body's (marker's, member's) bytes of one simulation
    bool empty = false;
};

// Multiplies up one simulation's bytes over the dimensions after the first, which is the
// simulation. For a translation of 10 bodies and 3 axes a part is 4 * 1 * 3 = 12 bytes and the row
// 4 * 10 * 3 = 120.
ChunkRow RowOf(const DatasetLayout& layout, const DatasetVariable& variable) {
    ChunkRow row;
    for (std::size_t d = 1; d < variable.dimensions.size(); ++d) {
        const DatasetDimension* dimension = layout.Dimension(variable.dimensions[d]);
        // A dimension the layout does not have counts as size 0 and so makes the variable empty.
        const std::size_t size = dimension == nullptr ? 0 : dimension->size;
        row.empty = row.empty || size == 0;
        // With three or more dimensions the second one (body, marker, member) is split to one per
        // chunk. With two, as for modal coordinates, it is held whole: 7 modes give 28 bytes for
        // part and row alike.
        row.partBytes *= d == 1 && variable.dimensions.size() > 2 ? 1 : size;
        row.rowBytes *= size;
    }
    return row;
}

// Only data variables that run along the simulations are chunked. The first test keeps out
// coordinates such as the time, which have that dimension too.
bool Chunked(const DatasetVariable& variable) {
    return !variable.coordinate && !variable.dimensions.empty() && variable.dimensions[0] == kSimulationDimension;
}

}  // namespace

// One chunk length for the whole layout, so the chunks of all variables begin and end at the same
// simulations. It is bounded by the bytes of the widest variable's chunk and by the bytes of one
// row of chunks over all the variables together.
std::size_t SimulationsPerChunk(const DatasetLayout& layout) {
    const DatasetDimension* simulations = layout.Dimension(kSimulationDimension);
    const std::size_t count = simulations == nullptr ? 0 : simulations->size;
    // Both start at 1 so that the divisions below are defined even when no variable is chunked or
    // all of them are empty.
    std::size_t widest = 1;
    std::size_t rows = 1;
    for (const DatasetVariable& variable : layout.variables) {
        if (Chunked(variable)) {
            const ChunkRow row = RowOf(layout, variable);
            widest = std::max(widest, row.partBytes);
            rows += row.rowBytes;
        }
    }
    // The outer maximum keeps at least one simulation per chunk, even where a single one exceeds a
    // byte limit or the file has none.
    const std::size_t most = std::max<std::size_t>(1, std::min({count, kChunkBytes / widest, kChunkRowBytes / rows}));
    // Rounds the number of chunks up, then spreads the simulations evenly over them, so that no
    // short rest is left at the end. With 1000 simulations and at most 300 per chunk there are 4
    // chunks, of 250 each rather than 300, 300, 300 and 100. The result never exceeds the limit.
    const std::size_t chunks = (count + most - 1) / most;
    return chunks == 0 ? 1 : (count + chunks - 1) / chunks;
}

// An empty result means the variable is not chunked: a coordinate, or one without values because
// some dimension has size 0. Otherwise there is one size per dimension, such as 250, 1, 3 for a
// translation.
std::vector<std::size_t> ChunkSizes(const DatasetLayout& layout, const DatasetVariable& variable) {
    const DatasetDimension* simulations = layout.Dimension(kSimulationDimension);
    if (!Chunked(variable) || simulations == nullptr || simulations->size == 0 || RowOf(layout, variable).empty) {
        return {};
    }
    std::vector<std::size_t> chunks{SimulationsPerChunk(layout)};
    for (std::size_t d = 1; d < variable.dimensions.size(); ++d) {
        // The lookup cannot be null here: a missing dimension would have made the row empty and
        // returned above. The split must follow the same condition as RowOf, or the byte limits
        // would be worked out for other chunks than these.
        chunks.push_back(d == 1 && variable.dimensions.size() > 2 ? 1 : layout.Dimension(variable.dimensions[d])->size);
    }
    return chunks;
}

// Gives the space-separated names of the auxiliary coordinates that apply to a variable, in layout
// order. A translation gets time, step, kind, id and name; modal coordinates, having no body
// dimension, get time and step.
std::string CoordinatesOf(const DatasetLayout& layout, const DatasetVariable& variable) {
    std::string names;
    for (const DatasetVariable& coordinate : layout.variables) {
        // A one-dimensional coordinate named like its dimension is found through the dimension
        // itself and need not be listed.
        const bool index = coordinate.dimensions.size() == 1 && coordinate.dimensions[0] == coordinate.name;
        if (!coordinate.coordinate || index) {
            continue;
        }
        // A coordinate applies only if every dimension it has is also one of the variable's; the
        // order does not matter.
        const bool within =
            std::all_of(coordinate.dimensions.begin(), coordinate.dimensions.end(), [&](const std::string& d) {
                return std::find(variable.dimensions.begin(), variable.dimensions.end(), d) !=
                       variable.dimensions.end();
            });
        if (within) {
            names += (names.empty() ? "" : " ") + coordinate.name;
        }
    }
    return names;
}

// Kind and occurrence are part of the label because an id alone may repeat. Occurrences count from
// 0 and the label from 1, so the second rigid body with id 3 becomes "rigid 3 #2" while the first
// stays "rigid 3".
std::string BodyLabel(const BodyList& bodies, std::size_t body) {
    const kvd::HostBody& host = bodies.At(body);
    std::string label = std::string(host.flexible ? "flexible " : "rigid ") + std::to_string(host.id);
    if (const std::size_t occurrence = bodies.Occurrence(body); occurrence > 0) {
        label += " #" + std::to_string(occurrence + 1);
    }
    return label;
}

// Lays out names, sizes and attributes without reading any values. Each variable carries its kind
// of values and its subject, and the Coordinate functions below use these to fill it, so they have
// to be given the same options. Throws std::invalid_argument for simulations, bodies or blocks the
// file does not have.
DatasetLayout DescribeDataset(const kvd::KvdFile& file, const BodyList& bodies, std::string_view path,
                              const DatasetOptions& options) {
    const std::size_t total = SimulationCount(file);
    // The start is tested first, so the subtraction cannot wrap. Of 10 simulations, start 8 with
    // count 3 is refused as only 2 are left; start 10 is allowed and gives an empty dataset.
    if (options.firstSimulation > total ||
        (options.simulationCount && *options.simulationCount > total - options.firstSimulation)) {
        throw std::invalid_argument("the file has " + std::to_string(total) + " simulations");
    }
    const std::vector<std::size_t> chosen = ChosenBodies(bodies, options);
    const std::string length(options.lengthUnit);

    DatasetLayout layout;
    Builder add(layout);
    const std::string simulation(kSimulationDimension);
    const std::string body(kBodyDimension);

    add.Dimension(simulation, options.simulationCount.value_or(total - options.firstSimulation));
    add.Dimension(body, chosen.size());
    add.Dimension("axis", 3);
    add.Dimension("angle", 3);
    add.Coordinate(simulation, {simulation}, DatasetType::Int64, DatasetValues::Simulation, Named("simulation number"));
    add.Coordinate("time", {simulation}, DatasetType::Float32, DatasetValues::Time, Named("time", options.timeUnit));
    add.Coordinate("step", {simulation}, DatasetType::Int64, DatasetValues::Step, Named("index entry shown"));
    add.Coordinate(body, {body}, DatasetType::Text, DatasetValues::BodyLabel, Named("body"));
    add.Coordinate("kind", {body}, DatasetType::Text, DatasetValues::BodyKind, Named("kind of body"));
    add.Coordinate("id", {body}, DatasetType::Int32, DatasetValues::BodyId, Named("body id"));
    add.Coordinate("name", {body}, DatasetType::Text, DatasetValues::BodyName, Named("body name"));
    add.Coordinate("axis", {"axis"}, DatasetType::Text, DatasetValues::AxisName, Named("axis"));
    add.Coordinate("angle", {"angle"}, DatasetType::Text, DatasetValues::AngleName, Named("z-x-z rotation angle"));

    add.Data("translation", {simulation, body, "axis"}, DatasetValues::Translation,
             Named("translation against the reference step", length));
    add.Data("rotation", {simulation, body, "angle"}, DatasetValues::Rotation,
             Named("rotation against the reference step, z-x-z angles", "rad"));

    // One modal variable per flexible id among the chosen bodies: the host's modal queries answer every
    // body of an id with the modes of the first, its modes source.
    std::vector<std::size_t> sources;
    // Bodies that share a source add their variable once, which also keeps the names apart:
    // flexible ids 7, 7 and 9 give modes_7 and modes_9. Rigid bodies have no source and are
    // skipped. The source itself need not be among the chosen bodies.
    for (const std::size_t b : chosen) {
        const std::optional<std::size_t> source = bodies.ModesSource(b);
        if (!source || std::find(sources.begin(), sources.end(), *source) != sources.end()) {
            continue;
        }
        sources.push_back(*source);
        const kvd::HostBody& host = bodies.At(*source);
        const std::string id = std::to_string(host.id);
        const std::string dimension = "mode_" + id;
        // The size comes from the same call that later supplies the mode numbers, so dimension and
        // coordinate have one length.
        add.Dimension(dimension, HostModeNumbers(file.Plan(), host).size());
        add.Coordinate(dimension, {dimension}, DatasetType::Int64, DatasetValues::ModeNumber,
                       Named("mode number of flexible body " + id), *source);
        add.Data("modes_" + id, {simulation, dimension}, DatasetValues::Modes,
                 Named("modal coordinates of flexible body " + id), *source);
    }

    if (options.absolute) {
        add.Dimension("parameter", 4);
        add.Coordinate("parameter", {"parameter"}, DatasetType::Text, DatasetValues::ParameterName,
                       Named("Euler parameter"));
        add.Data("position", {simulation, body, "axis"}, DatasetValues::Position, Named("position", length));
        add.Data("orientation", {simulation, body, "angle"}, DatasetValues::Orientation,
                 Named("orientation from the world frame, z-x-z angles", "rad"));
        add.Data("euler_parameters", {simulation, body, "parameter"}, DatasetValues::Parameters,
                 Named("Euler parameters of the orientation", "1"));
    }

    if (options.forces) {
        // Null when the plan has no marker forces. The variables are then still described, with a
        // marker dimension of size 0, and so get no chunks.
        const kvd::EntityRecord* markers = file.Plan().markerForce;
        add.Dimension("marker", markers ? markers->members.size() : 0);
        add.Coordinate("marker", {"marker"}, DatasetType::Int32, DatasetValues::MarkerId, Named("marker id"));
        add.Coordinate("marker_name", {"marker"}, DatasetType::Text, DatasetValues::MarkerName, Named("marker name"));
        add.Data("force", {simulation, "marker", "axis"}, DatasetValues::Force, Named("marker force"));
        add.Data("moment", {simulation, "marker", "axis"}, DatasetValues::Moment, Named("marker moment"));
    }

    for (const std::size_t block : options.blocks) {
        // Tested before the block is looked up, since the index below is not checked.
        if (block >= file.entities.size()) {
            throw std::invalid_argument("the file has no block " + std::to_string(block));
        }
        const kvd::EntityRecord& entity = file.entities[block];
        // The block's place makes the variable's name and its dimensions' names, so blocks with
        // different member counts do not share a dimension. The block's own name goes into
        // long_name.
        const std::string name = "block_" + std::to_string(block);
        add.Dimension(name + "_member", entity.members.size());
        add.Dimension(name + "_component", entity.componentNames.size());
        add.Coordinate(name + "_member", {name + "_member"}, DatasetType::Int32, DatasetValues::MemberId,
                       Named("member id of block " + std::to_string(block)), block);
        add.Coordinate(name + "_component", {name + "_component"}, DatasetType::Text, DatasetValues::ComponentName,
                       Named("component of block " + std::to_string(block)), block);
        add.Data(name, {simulation, name + "_member", name + "_component"}, DatasetValues::BlockValues,
                 Named(TextOf(entity.name)), block);
    }
    // Has to come before the chunk sizes, which weigh all data variables against each other. The
    // loop after it changes only the chunks, which the sizing does not read, so each variable is
    // sized from the same facts.
    add.Finish();
    for (DatasetVariable& variable : layout.variables) {
        variable.chunks = ChunkSizes(layout, variable);
    }

    layout.attributes.push_back({"Conventions", std::string("CF-1.8")});
    layout.attributes.push_back({"kvd_file", TextOf(path)});
    layout.attributes.push_back({"byte_order", std::string(ByteOrderName(file.stream.swapBytes))});
    // The first entry is the reference step, which no simulation shows, so its time is kept as an
    // attribute; a file without time steps has none.
    if (!file.timeSteps.empty()) {
        layout.attributes.push_back({"reference_time", file.timeSteps.front().time});
    }
    layout.attributes.push_back({"kvd_version", std::string(kvd::kVersion)});
    return layout;
}

namespace {

// Only builds the exception; the callers throw it when asked for a kind of values they do not
// supply.
std::invalid_argument NoValues(const DatasetVariable& variable, const char* what) {
    return std::invalid_argument("the dataset's " + variable.name + " has no " + what);
}

// The simulations [first, first + count) of the options.
std::size_t SimulationsOf(const kvd::KvdFile& file, const DatasetOptions& options) {
    // The minimum makes a start past the end give 0 instead of wrapping. A count that was set is
    // taken as it is, so the options must be ones DescribeDataset accepts for this file.
    const std::size_t total = SimulationCount(file);
    return options.simulationCount.value_or(total - std::min(total, options.firstSimulation));
}

}  // namespace

// Chooses by the kind of values, not by the variable's name, and returns one text per entry of its
// dimension, in that order. Throws for variables that hold numbers or data.
std::vector<std::string> CoordinateTexts(const kvd::KvdFile& file, const BodyList& bodies,
                                         const DatasetOptions& options, const DatasetVariable& variable) {
    std::vector<std::string> out;
    const std::vector<std::size_t> chosen = ChosenBodies(bodies, options);
    switch (variable.values) {
        case DatasetValues::BodyLabel:
            for (const std::size_t b : chosen) {
                out.push_back(BodyLabel(bodies, b));
            }
            return out;
        case DatasetValues::BodyKind:
            for (const std::size_t b : chosen) {
                out.emplace_back(bodies.At(b).flexible ? "flexible" : "rigid");
            }
            return out;
        case DatasetValues::BodyName:
            for (const std::size_t b : chosen) {
                const kvd::HostBody& body = bodies.At(b);
                out.push_back(TextOf(file.entities[body.block].members[body.member].name));
            }
            return out;
        case DatasetValues::AxisName:
            return {"x", "y", "z"};
        case DatasetValues::AngleName:
            // In the order of the three z-x-z angles; the two turns about z need different names
            // to stay distinct labels.
            return {"rz1", "rx", "rz2"};
        case DatasetValues::ParameterName:
            return {"e0", "e1", "e2", "e3"};
        case DatasetValues::MarkerName:
            if (const kvd::EntityRecord* markers = file.Plan().markerForce) {
                for (const kvd::EntityMember& member : markers->members) {
                    out.push_back(TextOf(member.name));
                }
            }
            return out;
        case DatasetValues::ComponentName:
            // Here the subject is a block's place; one out of range gives no texts rather than an
            // exception.
            if (variable.subject < file.entities.size()) {
                for (const std::string& name : file.entities[variable.subject].componentNames) {
                    out.push_back(TextOf(name));
                }
            }
            return out;
        default:
            throw NoValues(variable, "texts");
    }
}

// All integers are returned as 64 bits, also for variables declared as Int32 such as ids; the
// caller narrows by the variable's type if it needs to.
std::vector<std::int64_t> CoordinateIntegers(const kvd::KvdFile& file, const BodyList& bodies,
                                             const DatasetOptions& options, const DatasetVariable& variable) {
    std::vector<std::int64_t> out;
    switch (variable.values) {
        case DatasetValues::Simulation:
        case DatasetValues::Step:
            // A simulation shows the entry after the reference step, as the host numbers it and kvd export
            // writes it.
            for (std::size_t i = 0; i < SimulationsOf(file, options); ++i) {
                const std::size_t simulation = options.firstSimulation + i;
                // With a start of 5 the simulation numbers run 5, 6, 7 and the steps 6, 7, 8,
                // because entry 0 is the reference step.
                out.push_back(
                    static_cast<std::int64_t>(variable.values == DatasetValues::Step ? simulation + 1 : simulation));
            }
            return out;
        case DatasetValues::BodyId:
            for (const std::size_t b : ChosenBodies(bodies, options)) {
                out.push_back(bodies.At(b).id);
            }
            return out;
        case DatasetValues::ModeNumber:
            // For mode numbers the subject is a place in the body list, unlike the member ids
            // below, where it is a block.
            return variable.subject < bodies.Size() ? HostModeNumbers(file.Plan(), bodies.At(variable.subject)) : out;
        case DatasetValues::MarkerId:
            if (const kvd::EntityRecord* markers = file.Plan().markerForce) {
                for (const kvd::EntityMember& member : markers->members) {
                    out.push_back(member.id);
                }
            }
            return out;
        case DatasetValues::MemberId:
            if (variable.subject < file.entities.size()) {
                for (const kvd::EntityMember& member : file.entities[variable.subject].members) {
                    out.push_back(member.id);
                }
            }
            return out;
        default:
            throw NoValues(variable, "numbers");
    }
}

std::vector<float> CoordinateFloats(const kvd::KvdFile& file, const DatasetOptions& options,
                                    const DatasetVariable& variable) {
    if (variable.values != DatasetValues::Time) {
        throw NoValues(variable, "times");
    }
    std::vector<float> out;
    for (std::size_t i = 0; i < SimulationsOf(file, options); ++i) {
        // The added 1 skips the reference entry, matching the step coordinate. The index is not
        // checked, so it relies on a range that fits the file.
        out.push_back(file.timeSteps[options.firstSimulation + i + 1].time);
    }
    return out;
}

}  // namespace kvdtool
