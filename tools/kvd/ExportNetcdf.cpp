// The netCDF export: the layout's dimensions, coordinates and attributes defined once, the coordinates
// written, then the data variables filled a window of simulations at a time from pieces that worker threads
// read, in the order of the simulations.
#include "tools/kvd/ExportNetcdf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "contents/AbsolutePoses.h"
#include "contents/BlockSeries.h"
#include "contents/BodyList.h"
#include "contents/Footprint.h"
#include "contents/HostValues.h"
#include "contents/MarkerForces.h"
#include "contents/MotionArrays.h"
#include "contents/Names.h"
#include "contents/OrderedWork.h"
#include "contents/ReadFailure.h"
#include "records/HostHistory.h"
#include "records/SimulationEntry.h"
#include "tools/kvd/NetcdfFile.h"

namespace kvdtool {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A chunk holds one body's (marker's, member's) values of at most so many simulations, and at most this
// many bytes: a reader of one body reads whole chunks of its own values and nothing of the others', in few
// calls, and a chunk stays within the 1 MiB that HDF5's readers (h5py, MATLAB) cache per variable by default.
constexpr std::uint64_t kChunkBytes = 1u << 20;
// The simulations of one chunk's row are held at once, every variable's values of them: at most this many
// bytes (fewer simulations a chunk where the bodies are many).
constexpr std::uint64_t kWindowBytes = 64u << 20;
// A piece that one worker reads: about this many values of bodies, at least one simulation.
constexpr std::size_t kValuesPerPiece = 16384;

NetcdfFile::Type TypeOf(DatasetType type) {
    switch (type) {
        case DatasetType::Int32:
            return NetcdfFile::Type::Int32;
        case DatasetType::Int64:
            return NetcdfFile::Type::Int64;
        case DatasetType::Text:
            return NetcdfFile::Type::Text;
        case DatasetType::Float32:
            break;
    }
    return NetcdfFile::Type::Float32;
}

void PutAttributes(NetcdfFile& nc, int variable, const std::vector<DatasetAttribute>& attributes) {
    for (const DatasetAttribute& attribute : attributes) {
        std::visit([&](const auto& value) { nc.Attribute(variable, attribute.name, value); }, attribute.value);
    }
}

void Put(float* out, const float* values, std::size_t count) { std::copy(values, values + count, out); }

// A data variable over the simulations, and where its values come from.
struct DataVariable {
    const DatasetVariable* described = nullptr;
    int id = -1;
    std::size_t row = 0;     // values per simulation
    std::size_t source = 0;  // Modes: the place, among the bodies read, whose modal values it holds
    std::size_t modes = 0;   // Modes: the modes source's mode count
    std::size_t block = 0;   // BlockValues: the catalogue block
    std::vector<float> window;
};

// The values a data variable's coordinates or the component dimensions name.
class CoordinateValues {
public:
    CoordinateValues(const kvd::KvdFile& file, const BodyList& list, const std::vector<std::size_t>& bodies)
        : file(file), list(list), bodies(bodies) {}

    std::vector<std::string> Texts(const DatasetVariable& variable) const {
        std::vector<std::string> out;
        switch (variable.values) {
            case DatasetValues::BodyLabel:
                for (const std::size_t b : bodies) {
                    out.push_back(BodyLabel(list, b));
                }
                break;
            case DatasetValues::BodyKind:
                for (const std::size_t b : bodies) {
                    out.emplace_back(list.At(b).flexible ? "flexible" : "rigid");
                }
                break;
            case DatasetValues::BodyName:
                for (const std::size_t b : bodies) {
                    const kvd::HostBody& body = list.At(b);
                    out.push_back(TextOf(file.entities[body.block].members[body.member].name));
                }
                break;
            case DatasetValues::AxisName:
                out = {"x", "y", "z"};
                break;
            case DatasetValues::AngleName:
                out = {"rz1", "rx", "rz2"};
                break;
            case DatasetValues::ParameterName:
                out = {"e0", "e1", "e2", "e3"};
                break;
            case DatasetValues::MarkerName:
                if (const kvd::EntityRecord* markers = file.Plan().markerForce) {
                    for (const kvd::EntityMember& member : markers->members) {
                        out.push_back(TextOf(member.name));
                    }
                }
                break;
            case DatasetValues::ComponentName:
                for (const std::string& name : file.entities[variable.subject].componentNames) {
                    out.push_back(TextOf(name));
                }
                break;
            default:
                throw NetcdfFailure("internal error: no texts for coordinate " + variable.name);
        }
        return out;
    }

    std::vector<std::int64_t> Integers(const DatasetVariable& variable) const {
        std::vector<std::int64_t> out;
        switch (variable.values) {
            case DatasetValues::BodyId:
                for (const std::size_t b : bodies) {
                    out.push_back(list.At(b).id);
                }
                break;
            case DatasetValues::ModeNumber:
                out = HostModeNumbers(file.Plan(), list.At(variable.subject));
                break;
            case DatasetValues::MarkerId:
                if (const kvd::EntityRecord* markers = file.Plan().markerForce) {
                    for (const kvd::EntityMember& member : markers->members) {
                        out.push_back(member.id);
                    }
                }
                break;
            case DatasetValues::MemberId:
                for (const kvd::EntityMember& member : file.entities[variable.subject].members) {
                    out.push_back(member.id);
                }
                break;
            default:
                throw NetcdfFailure("internal error: no numbers for coordinate " + variable.name);
        }
        return out;
    }

private:
    const kvd::KvdFile& file;
    const BodyList& list;
    const std::vector<std::size_t>& bodies;
};

// The coordinates of a variable's dimensions that are not themselves indexes of a dimension, as the CF
// "coordinates" attribute lists them, so readers take them for coordinates and not for data.
std::string CoordinatesOf(const DatasetLayout& layout, const DatasetVariable& variable) {
    std::string names;
    for (const DatasetVariable& coordinate : layout.variables) {
        const bool index = coordinate.dimensions.size() == 1 && coordinate.dimensions[0] == coordinate.name;
        if (!coordinate.coordinate || index) {
            continue;
        }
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

// What one worker owns: the readers' buffers and the piece's values.
struct NetcdfWorker {
    explicit NetcdfWorker(kvd::KvdFile& file) : history(file), poses(file), forces(file) {}
    kvd::HostHistory history;
    std::vector<kvd::SimulationRecords> records;
    AbsolutePoses poses;
    std::vector<SimulationPoses> posed;
    MarkerForces forces;
    std::map<std::size_t, std::unique_ptr<BlockSeries>> series;
    std::vector<std::size_t> entries;
    std::vector<float> blockValues;
    std::vector<float> values;
};

// The head of a piece's bytes: its first row of the simulation dimension and its rows; then each data
// variable's values of those rows, variable after variable.
struct PieceHead {
    std::uint64_t first = 0;
    std::uint64_t rows = 0;
};

class NetcdfExporter {
public:
    NetcdfExporter(kvd::KvdFile& file, const ExportOptions& options, const DatasetOptions& dataset,
                   const std::vector<std::size_t>& selected)
        : file(file),
          options(options),
          list(file.Plan()),
          selected(selected),
          layout(DescribeDataset(file, list, std::filesystem::absolute(options.path).lexically_normal().string(),
                                 dataset)) {
        if (dataset.bodies) {
            bodies = *dataset.bodies;
        } else {
            for (std::size_t b = 0; b < list.Size(); ++b) {
                bodies.push_back(b);
            }
        }
        for (const std::size_t b : bodies) {
            hostBodies.push_back(list.At(b));
        }
    }

    void Write(const std::string& path, Progress& progress) {
        NetcdfFile nc(path);
        Define(nc);
        nc.EndDefinitions();
        WriteCoordinates(nc);
        WriteData(nc, progress);
        nc.Close();
    }

private:
    void Define(NetcdfFile& nc) {
        std::map<std::string, std::pair<int, std::size_t>> dimensions;
        for (const DatasetDimension& dimension : layout.dimensions) {
            dimensions[dimension.name] = {nc.Dimension(dimension.name, dimension.size), dimension.size};
        }
        const std::size_t count = selected.size();
        // The largest row of one body (marker, member) of one simulation, in bytes, and the bytes of a
        // simulation in every variable.
        std::uint64_t bodyRow = 1;
        std::uint64_t simulationRow = 1;
        for (const DatasetVariable& variable : layout.variables) {
            if (variable.coordinate || variable.dimensions.empty() || variable.dimensions[0] != kSimulationDimension) {
                continue;
            }
            std::uint64_t row = 1;
            std::uint64_t perBody = 1;
            for (std::size_t d = 1; d < variable.dimensions.size(); ++d) {
                const std::size_t size = dimensions[variable.dimensions[d]].second;
                row *= size;
                perBody *= (d == 1 && variable.dimensions.size() > 2) ? 1 : size;
            }
            bodyRow = std::max(bodyRow, perBody * sizeof(float));
            simulationRow += row * sizeof(float);
        }
        // Chunks of as many simulations as kChunkBytes and kWindowBytes allow, evened out so the last chunk
        // is nearly as full as the others: a partial last chunk takes its whole size in the file.
        chunk = static_cast<std::size_t>(std::max<std::uint64_t>(
            1, std::min<std::uint64_t>({count, kChunkBytes / bodyRow, kWindowBytes / simulationRow})));
        if (count > 0) {
            const std::size_t chunks = (count + chunk - 1) / chunk;
            chunk = (count + chunks - 1) / chunks;
        }

        for (const DatasetVariable& variable : layout.variables) {
            std::vector<int> ids;
            std::vector<std::size_t> chunkSizes;
            bool empty = false;
            for (std::size_t d = 0; d < variable.dimensions.size(); ++d) {
                const auto& [id, size] = dimensions.at(variable.dimensions[d]);
                ids.push_back(id);
                empty = empty || size == 0;
                chunkSizes.push_back(d == 0 ? chunk : (d == 1 && variable.dimensions.size() > 2) ? 1 : size);
            }
            const bool overSimulations = !variable.dimensions.empty() && variable.dimensions[0] == kSimulationDimension;
            const bool chunked = !variable.coordinate && overSimulations && !empty;
            const int id =
                nc.Variable(variable.name, TypeOf(variable.type), ids,
                            chunked ? chunkSizes : std::vector<std::size_t>{}, chunked ? options.deflate : 0);
            PutAttributes(nc, id, variable.attributes);
            if (!variable.coordinate) {
                if (const std::string names = CoordinatesOf(layout, variable); !names.empty()) {
                    nc.Attribute(id, "coordinates", names);
                }
            }
            variableIds[variable.name] = id;
            if (!variable.coordinate && overSimulations) {
                data.push_back(Planned(variable, id, dimensions));
            }
        }
        PutAttributes(nc, NetcdfFile::kGlobal, layout.attributes);
    }

    DataVariable Planned(const DatasetVariable& variable, int id,
                         const std::map<std::string, std::pair<int, std::size_t>>& dimensions) const {
        DataVariable planned;
        planned.described = &variable;
        planned.id = id;
        planned.row = 1;
        for (std::size_t d = 1; d < variable.dimensions.size(); ++d) {
            planned.row *= dimensions.at(variable.dimensions[d]).second;
        }
        if (variable.values == DatasetValues::Modes) {
            // The first body read whose modal queries the source answers: the host reads its modes for it.
            for (std::size_t k = 0; k < bodies.size(); ++k) {
                if (list.ModesSource(bodies[k]) == variable.subject) {
                    planned.source = k;
                    break;
                }
            }
            planned.modes = planned.row;
        }
        planned.block = variable.subject;
        return planned;
    }

    void WriteCoordinates(NetcdfFile& nc) {
        const CoordinateValues values(file, list, bodies);
        for (const DatasetVariable& variable : layout.variables) {
            if (!variable.coordinate || variable.dimensions.size() != 1 ||
                variable.dimensions[0] == kSimulationDimension) {
                continue;
            }
            const int id = variableIds.at(variable.name);
            if (variable.type == DatasetType::Text) {
                const std::vector<std::string> texts = values.Texts(variable);
                nc.Put(id, {0}, {texts.size()}, texts);
            } else if (variable.type == DatasetType::Int32) {
                const std::vector<std::int64_t> wide = values.Integers(variable);
                const std::vector<std::int32_t> narrow(wide.begin(), wide.end());
                nc.Put(id, {0}, {narrow.size()}, narrow.data());
            } else {
                const std::vector<std::int64_t> wide = values.Integers(variable);
                nc.Put(id, {0}, {wide.size()}, wide.data());
            }
        }
    }

    // The simulations of rows [first, first + rows) into the piece's values, each variable's values of them
    // after those of the variable before.
    void MakePiece(NetcdfWorker& own, std::size_t first, std::size_t rows, TextBuffer& text) {
        std::size_t total = 0;
        for (const DataVariable& variable : data) {
            total += variable.row * rows;
        }
        own.values.assign(total, kNan);
        const bool host = std::any_of(data.begin(), data.end(), [](const DataVariable& v) {
            return v.described->values == DatasetValues::Translation ||
                   v.described->values == DatasetValues::Rotation || v.described->values == DatasetValues::Modes;
        });
        const bool absolute = std::any_of(data.begin(), data.end(), [](const DataVariable& v) {
            return v.described->values == DatasetValues::Position;
        });
        // Runs of consecutive simulations among the rows, each read at once.
        for (std::size_t r = first; r < first + rows;) {
            std::size_t end = r + 1;
            while (end < first + rows && selected[end] == selected[end - 1] + 1) {
                ++end;
            }
            const std::size_t simulation = selected[r];
            const std::size_t count = end - r;
            if (host && !hostBodies.empty()) {
                own.history.Read(hostBodies, simulation, count, own.records);
                // What was read came from the file as it was opened, or the piece stops here.
                ThrowIfChanged(file, {simulation + 1, simulation + count + 1, true});
            }
            if (absolute && !hostBodies.empty()) {
                own.poses.Read(hostBodies, simulation, count, own.posed);
            }
            std::size_t offset = 0;  // of the variable's values in the piece
            for (const DataVariable& variable : data) {
                float* out = own.values.data() + offset + (r - first) * variable.row;
                Fill(own, variable, simulation, count, out);
                offset += variable.row * rows;
            }
            r = end;
        }
        const PieceHead head{first, rows};
        text.Append(std::string_view(reinterpret_cast<const char*>(&head), sizeof head));
        text.Append(
            std::string_view(reinterpret_cast<const char*>(own.values.data()), own.values.size() * sizeof(float)));
    }

    // One variable's values of count consecutive simulations from simulation, rows one after the other.
    void Fill(NetcdfWorker& own, const DataVariable& variable, std::size_t simulation, std::size_t count, float* out) {
        const std::size_t width = hostBodies.size();
        switch (variable.described->values) {
            case DatasetValues::Translation:
            case DatasetValues::Rotation: {
                const bool translation = variable.described->values == DatasetValues::Translation;
                for (std::size_t i = 0; i < count && width > 0; ++i) {
                    const kvd::SimulationRecords& records = own.records[i];
                    for (std::size_t b = 0; b < width && records.found; ++b) {
                        const rxOrientation& record = records.records[b];
                        Put(out + 3 * (i * width + b), translation ? record.translation : record.angles, 3);
                    }
                }
                break;
            }
            case DatasetValues::Modes:
                for (std::size_t i = 0; i < count; ++i) {
                    const kvd::SimulationRecords& records = own.records[i];
                    const kvd::MemberValues* values = records.found ? records.modes[variable.source] : nullptr;
                    if (values != nullptr && values->modalValues.size() == variable.modes) {
                        Put(out + i * variable.modes, values->modalValues.data(), variable.modes);
                    }
                }
                break;
            case DatasetValues::Position:
            case DatasetValues::Orientation:
            case DatasetValues::Parameters: {
                const DatasetValues values = variable.described->values;
                const std::size_t size = values == DatasetValues::Parameters ? 4 : 3;
                for (std::size_t i = 0; i < count && width > 0; ++i) {
                    const SimulationPoses& poses = own.posed[i];
                    for (std::size_t b = 0; b < width && poses.found; ++b) {
                        const AbsolutePose& pose = poses.poses[b];
                        Put(out + size * (i * width + b),
                            values == DatasetValues::Position      ? pose.position
                            : values == DatasetValues::Orientation ? pose.angles
                                                                   : pose.parameters,
                            size);
                    }
                }
                break;
            }
            case DatasetValues::Force:
            case DatasetValues::Moment: {
                const bool force = variable.described->values == DatasetValues::Force;
                const std::size_t markers = variable.row / 3;
                own.forces.Walk(simulation, count, [&](std::size_t s, float, const kvd::FrameRecord* frame) {
                    if (frame == nullptr) {
                        return;
                    }
                    const std::vector<kvd::Float3>& triplets = force ? frame->forces : frame->moments;
                    float* row = out + (s - simulation) * variable.row;
                    for (std::size_t m = 0; m < markers && m < triplets.size(); ++m) {
                        row[3 * m] = triplets[m].x;
                        row[3 * m + 1] = triplets[m].y;
                        row[3 * m + 2] = triplets[m].z;
                    }
                });
                break;
            }
            case DatasetValues::BlockValues: {
                auto& series = own.series[variable.block];
                if (!series) {
                    series = std::make_unique<BlockSeries>(file, variable.block);
                }
                own.entries.clear();
                for (std::size_t i = 0; i < count; ++i) {
                    own.entries.push_back(kvd::SimulationEntry(file, simulation + i));
                }
                // A simulation no step has the time of stays NaN.
                std::vector<std::size_t> found;
                std::vector<std::size_t> rows;
                for (std::size_t i = 0; i < count; ++i) {
                    if (own.entries[i] < file.timeSteps.size()) {
                        found.push_back(own.entries[i]);
                        rows.push_back(i);
                    }
                }
                series->Read(found, own.blockValues);
                for (std::size_t e = 0; e < rows.size(); ++e) {
                    Put(out + rows[e] * variable.row, own.blockValues.data() + e * variable.row, variable.row);
                }
                break;
            }
            default:
                throw NetcdfFailure("internal error: no values for variable " + variable.described->name);
        }
    }

    // A piece's values into the window, the window written each time it is full.
    void Take(NetcdfFile& nc, std::string_view bytes) {
        PieceHead head;
        std::memcpy(&head, bytes.data(), sizeof head);
        const char* values = bytes.data() + sizeof head;
        std::size_t done = 0;
        while (done < head.rows) {
            const std::size_t taken = std::min<std::size_t>(head.rows - done, chunk - held);
            const char* from = values;
            for (DataVariable& variable : data) {
                std::memcpy(variable.window.data() + held * variable.row, from + done * variable.row * sizeof(float),
                            taken * variable.row * sizeof(float));
                from += head.rows * variable.row * sizeof(float);
            }
            held += taken;
            done += taken;
            if (held == chunk || windowStart + held == selected.size()) {
                Flush(nc);
            }
        }
    }

    void Flush(NetcdfFile& nc) {
        for (DataVariable& variable : data) {
            std::vector<std::size_t> start{windowStart};
            std::vector<std::size_t> count{held};
            for (std::size_t d = 1; d < variable.described->dimensions.size(); ++d) {
                start.push_back(0);
                count.push_back(layout.Dimension(variable.described->dimensions[d])->size);
            }
            if (variable.row > 0) {
                nc.Put(variable.id, start, count, variable.window.data());
            }
        }
        std::vector<std::int64_t> numbers(held);
        std::vector<std::int64_t> steps(held);
        std::vector<float> times(held);
        for (std::size_t i = 0; i < held; ++i) {
            const std::size_t simulation = selected[windowStart + i];
            numbers[i] = static_cast<std::int64_t>(simulation);
            steps[i] = static_cast<std::int64_t>(simulation + 1);
            times[i] = file.timeSteps[simulation + 1].time;
        }
        for (const DatasetVariable& variable : layout.variables) {
            if (!variable.coordinate || variable.dimensions.size() != 1 ||
                variable.dimensions[0] != kSimulationDimension) {
                continue;
            }
            const int id = variableIds.at(variable.name);
            switch (variable.values) {
                case DatasetValues::Simulation:
                    nc.Put(id, {windowStart}, {held}, numbers.data());
                    break;
                case DatasetValues::Step:
                    nc.Put(id, {windowStart}, {held}, steps.data());
                    break;
                case DatasetValues::Time:
                    nc.Put(id, {windowStart}, {held}, times.data());
                    break;
                default:
                    throw NetcdfFailure("internal error: no values for coordinate " + variable.name);
            }
        }
        windowStart += held;
        held = 0;
    }

    void WriteData(NetcdfFile& nc, Progress& progress) {
        for (DataVariable& variable : data) {
            variable.window.resize(chunk * variable.row);
        }
        std::size_t perSimulation = 1;
        std::uint64_t modalValues = 0;
        for (const DataVariable& variable : data) {
            perSimulation += variable.row;
            modalValues += variable.described->values == DatasetValues::Modes ? variable.modes : 0;
        }
        const std::size_t perPiece = std::max<std::size_t>(1, kValuesPerPiece / perSimulation);
        const std::size_t pieces = (selected.size() + perPiece - 1) / perPiece;
        // A worker holds its piece's values twice (made and as bytes) besides what its readers hold.
        const unsigned threads = Workers(options.threads, pieces, SharedBytes(file),
                                         RecordBytesHeld(perPiece * hostBodies.size(), perPiece * modalValues) +
                                             2 * perPiece * perSimulation * sizeof(float));
        std::vector<std::unique_ptr<NetcdfWorker>> workers;
        for (unsigned w = 0; w < threads; ++w) {
            workers.push_back(std::make_unique<NetcdfWorker>(file));
        }
        OrderedWork work(threads > 1 ? threads : 0, [&](std::string_view bytes) { Take(nc, bytes); });
        for (std::size_t first = 0; first < selected.size(); first += perPiece) {
            const std::size_t rows = std::min(perPiece, selected.size() - first);
            const std::size_t last = selected[first + rows - 1] + 1;
            work.Add([this, &workers, first, rows](
                         unsigned worker, TextBuffer& text) { MakePiece(*workers[worker], first, rows, text); },
                     [&progress, last] { progress.Update(last); });
        }
        work.Finish();
    }

    kvd::KvdFile& file;
    const ExportOptions& options;
    BodyList list;
    const std::vector<std::size_t>& selected;
    DatasetLayout layout;
    std::vector<std::size_t> bodies;
    std::vector<kvd::HostBody> hostBodies;
    std::map<std::string, int> variableIds;
    std::vector<DataVariable> data;
    std::size_t chunk = 1;        // simulations of a chunk, and of the window
    std::size_t windowStart = 0;  // the window's first row
    std::size_t held = 0;         // rows of the window filled
};

}  // namespace

std::string NetcdfMissing() { return {}; }

void ExportNetcdf(kvd::KvdFile& file, const ExportOptions& options, const DatasetOptions& dataset,
                  const std::vector<std::size_t>& selected, Output& out, Progress& progress) {
    NetcdfExporter exporter(file, options, dataset, selected);
    exporter.Write(out.PathWritten(), progress);
}

}  // namespace kvdtool
