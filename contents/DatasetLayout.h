// The dataset a result is handed over as, to xarray (the Python module's backend and to_xarray) and to
// netCDF-4 files (kvd export -o RUN.nc): its dimensions, coordinates, data variables and their attributes,
// named here once so that both hold the same, after the CF conventions their readers know.
//
// The simulations are the dimension everything runs over: "simulation" is an index 0 .. n - 1 with the
// time (the file's float exactly) and the index entry each shows as coordinates on it, so runs whose times
// repeat, are NaN or lie on other grids still line up by simulation number. The bodies are the host's, in
// the order the data sets hand them over; each variable's values come from the library's reads named by
// its DatasetValues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contents/BodyList.h"
#include "file/KvdFile.h"

namespace kvdtool {

enum class DatasetType { Float32, Int32, Int64, Text };

// Where a variable's values come from.
enum class DatasetValues {
    // per simulation
    Simulation,  // its number
    Time,        // the time of the entry it shows
    Step,        // the index entry it shows (0 the reference step)
    // per body
    BodyLabel,  // "rigid 12", "flexible 7", and " #2", " #3" for a later body of the same kind and id
    BodyKind,   // "rigid" or "flexible"
    BodyId,
    BodyName,
    // the names of a component dimension
    AxisName,       // x, y, z
    AngleName,      // rz1, rx, rz2
    ParameterName,  // e0 .. e3
    // per mode of a modes source (DatasetVariable::subject is the body)
    ModeNumber,
    // per marker of the marker-force block
    MarkerId,
    MarkerName,
    // per member and component of a catalogue block (subject is the block)
    MemberId,
    ComponentName,
    // the host's motion (contents/HostValues.h)
    Translation,  // (simulation, body, axis) against the reference step
    Rotation,     // (simulation, body, angle) z-x-z angles against the reference step
    Modes,        // (simulation, mode) of the modes source subject
    // the file's own poses (contents/AbsolutePoses.h)
    Position,     // (simulation, body, axis)
    Orientation,  // (simulation, body, angle) z-x-z angles from the world frame
    Parameters,   // (simulation, body, parameter) Euler parameters as decoded
    // the marker forces and moments (contents/MarkerForces.h)
    Force,   // (simulation, marker, axis)
    Moment,  // (simulation, marker, axis)
    // every component of every member of a catalogue block (contents/BlockSeries.h; subject the block)
    BlockValues,  // (simulation, member, component)
};

// An attribute's value as it is stored: text, a float (the file's times are float32, and stay so), or
// an integer.
using DatasetAttributeValue = std::variant<std::string, float, double, std::int64_t>;

struct DatasetAttribute {
    std::string name;
    DatasetAttributeValue value;
};

struct DatasetDimension {
    std::string name;
    std::size_t size = 0;
};

struct DatasetVariable {
    std::string name;
    std::vector<std::string> dimensions;  // names of layout dimensions, outermost first
    DatasetType type = DatasetType::Float32;
    DatasetValues values = DatasetValues::Translation;
    std::size_t subject = 0;  // the modes source's body, or the catalogue block, where values need one
    bool coordinate = false;  // a coordinate (indexed when its one dimension has its name) or a data variable
    std::vector<DatasetAttribute> attributes;  // long_name first, then units where known
    // How a data variable's values are stored and read a piece at a time: a chunk's size in each dimension,
    // outermost first (ChunkSizes); empty for a coordinate or a variable without values, stored whole.
    std::vector<std::size_t> chunks;
};

struct DatasetOptions {
    // The bodies (places in the BodyList), in order; nothing means every body.
    std::optional<std::vector<std::size_t>> bodies;
    // The simulations [first, first + count); nothing means every simulation.
    std::size_t firstSimulation = 0;
    std::optional<std::size_t> simulationCount;
    bool absolute = false;            // the file's own poses
    bool forces = false;              // the marker forces and moments
    std::vector<std::size_t> blocks;  // catalogue blocks whose every component is a variable
    // The units of lengths and times, which the file does not name: claimed only when the user gives them.
    std::string lengthUnit;
    std::string timeUnit;
};

struct DatasetLayout {
    std::vector<DatasetDimension> dimensions;
    std::vector<DatasetVariable> variables;  // coordinates first, then the data variables
    std::vector<DatasetAttribute> attributes;

    const DatasetDimension* Dimension(std::string_view name) const;
    const DatasetVariable* Variable(std::string_view name) const;
};

// The names the layout gives, for the front ends that select by them.
inline constexpr std::string_view kSimulationDimension = "simulation";
inline constexpr std::string_view kBodyDimension = "body";

// The dataset of file (opened at path, which the global attributes name as given) with the options. Throws
// std::invalid_argument for a body or block the file does not have.
DatasetLayout DescribeDataset(const kvd::KvdFile& file, const BodyList& bodies, std::string_view path,
                              const DatasetOptions& options = {});

// The chunk shape of a data variable over simulations: one body (marker, member) where the variable runs over
// one and a component dimension, every component, and SimulationsPerChunk simulations. A reader of one body
// reads whole chunks of its own values and nothing of the others', in few calls, and a chunk fits the cache
// HDF5 keeps per variable by default (1 MiB, h5py's too), so a reader that takes a body a run of simulations
// at a time reads each chunk once. Every variable has the same simulations a chunk, so that a writer holding
// one row of chunks (every variable's chunks of those simulations, within kChunkRowBytes) writes each chunk
// whole, once. Empty for a coordinate or a variable without values.
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
inline constexpr std::size_t kChunkRowBytes = std::size_t{64} << 20;
std::vector<std::size_t> ChunkSizes(const DatasetLayout& layout, const DatasetVariable& variable);

// As many simulations as keep the widest chunk (a flexible body's modes) within kChunkBytes and a row of
// chunks within kChunkRowBytes, evened out so that the last chunk is nearly as full as the others: a partial
// last chunk takes its whole size in a file.
std::size_t SimulationsPerChunk(const DatasetLayout& layout);

// The coordinates over the variable's dimensions that are not themselves the index of a dimension, as the CF
// "coordinates" attribute lists them (space-separated), so readers take them for coordinates, not data.
std::string CoordinatesOf(const DatasetLayout& layout, const DatasetVariable& variable);

// The label of body in the body coordinate.
std::string BodyLabel(const BodyList& bodies, std::size_t body);

// The values of a coordinate of the layout DescribeDataset made with the same file, bodies and options:
// the texts of a Text coordinate, the numbers of an Int32 or Int64 one, the times of the Float32 time.
// Throws std::invalid_argument for a variable of another type or no coordinate.
std::vector<std::string> CoordinateTexts(const kvd::KvdFile& file, const BodyList& bodies,
                                         const DatasetOptions& options, const DatasetVariable& variable);
std::vector<std::int64_t> CoordinateIntegers(const kvd::KvdFile& file, const BodyList& bodies,
                                             const DatasetOptions& options, const DatasetVariable& variable);
std::vector<float> CoordinateFloats(const kvd::KvdFile& file, const DatasetOptions& options,
                                    const DatasetVariable& variable);

}  // namespace kvdtool
