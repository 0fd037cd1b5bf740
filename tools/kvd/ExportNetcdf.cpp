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
#include <variant>

#include "contents/BlockSeries.h"
#include "contents/BodyList.h"
#include "contents/Footprint.h"
#include "contents/HostValues.h"
#include "contents/MotionArrays.h"
#include "contents/OrderedWork.h"
#include "tools/kvd/NetcdfFile.h"

namespace kvdtool {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A chunk holds one body's (marker's, member's) values of as many simulations as keep it within this many
// bytes: a reader of one body reads whole chunks of its own values and nothing of the others', in few calls,
// and a chunk fits the cache HDF5 keeps per variable by default (1 MiB, h5py's too), so a reader that takes a
// body a run of simulations at a time reads each chunk once.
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

// A data variable over the simulations, and the window of its values.
struct DataVariable {
    const DatasetVariable* described = nullptr;
    int id = -1;
    std::size_t row = 0;        // values per simulation
    std::size_t parts = 1;      // the chunks a window of it is split into: its bodies (markers, members), or one
    std::vector<float> window;  // part after part, each a chunk's values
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

// What one worker owns: the blocks' readers and the piece's values.
struct NetcdfWorker {
    std::map<std::size_t, std::unique_ptr<BlockSeries>> series;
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
          dataset(dataset),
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
    }

    void Write(Output& out, Progress& progress) {
        output = &out;
        NetcdfFile nc(out.PathWritten());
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
        // Over a body dimension and a component one, a chunk holds one body's components.
        planned.parts = variable.dimensions.size() > 2 ? dimensions.at(variable.dimensions[1]).second : 1;
        // A variable without values (no markers, say) holds one empty part.
        planned.parts = planned.row == 0 ? 1 : planned.parts;
        return planned;
    }

    void WriteCoordinates(NetcdfFile& nc) {
        for (const DatasetVariable& variable : layout.variables) {
            if (!variable.coordinate || variable.dimensions.size() != 1 ||
                variable.dimensions[0] == kSimulationDimension) {
                continue;
            }
            const int id = variableIds.at(variable.name);
            if (variable.type == DatasetType::Text) {
                const std::vector<std::string> texts = CoordinateTexts(file, list, dataset, variable);
                nc.Put(id, {0}, {texts.size()}, texts);
            } else if (variable.type == DatasetType::Int32) {
                const std::vector<std::int64_t> wide = CoordinateIntegers(file, list, dataset, variable);
                const std::vector<std::int32_t> narrow(wide.begin(), wide.end());
                nc.Put(id, {0}, {narrow.size()}, narrow.data());
            } else {
                const std::vector<std::int64_t> wide = CoordinateIntegers(file, list, dataset, variable);
                nc.Put(id, {0}, {wide.size()}, wide.data());
            }
        }
    }

    // The simulations of rows [first, first + rows) into the piece's values, each variable's values of them
    // after those of the variable before, read by the library's window reads, as the Python module reads them.
    void MakePiece(NetcdfWorker& own, std::size_t first, std::size_t rows, TextBuffer& text) {
        std::size_t total = 0;
        for (const DataVariable& variable : data) {
            total += variable.row * rows;
        }
        own.values.assign(total, kNan);
        // Runs of consecutive simulations among the rows, each read at once.
        for (std::size_t r = first; r < first + rows;) {
            std::size_t end = r + 1;
            while (end < first + rows && selected[end] == selected[end - 1] + 1) {
                ++end;
            }
            const std::size_t simulation = selected[r];
            const std::size_t count = end - r;
            // Where each variable's rows of the run go.
            std::map<DatasetValues, float*> at;
            std::vector<std::size_t> sources;
            std::vector<float*> modes;
            std::size_t offset = 0;
            for (const DataVariable& variable : data) {
                float* out = own.values.data() + offset + (r - first) * variable.row;
                offset += variable.row * rows;
                if (variable.described->values == DatasetValues::Modes) {
                    sources.push_back(variable.described->subject);
                    modes.push_back(out);
                } else if (variable.described->values == DatasetValues::BlockValues) {
                    ReadBlock(own, variable.described->subject, simulation, count, out);
                } else {
                    at[variable.described->values] = out;
                }
            }
            const MotionWindow window{bodies, simulation, count};
            const auto of = [&at](DatasetValues values) {
                const auto found = at.find(values);
                return found == at.end() ? nullptr : found->second;
            };
            if (of(DatasetValues::Translation) != nullptr || of(DatasetValues::Rotation) != nullptr || !modes.empty()) {
                ReadHostWindow(file, list, window, of(DatasetValues::Translation), of(DatasetValues::Rotation), sources,
                               modes, 1);
            }
            if (of(DatasetValues::Position) != nullptr || of(DatasetValues::Orientation) != nullptr ||
                of(DatasetValues::Parameters) != nullptr) {
                ReadAbsoluteWindow(file, list, window, of(DatasetValues::Position), of(DatasetValues::Orientation),
                                   of(DatasetValues::Parameters), 1);
            }
            if (of(DatasetValues::Force) != nullptr || of(DatasetValues::Moment) != nullptr) {
                ReadMarkerWindow(file, simulation, count, of(DatasetValues::Force), of(DatasetValues::Moment));
            }
            r = end;
        }
        const PieceHead head{first, rows};
        text.Append(std::string_view(reinterpret_cast<const char*>(&head), sizeof head));
        text.Append(
            std::string_view(reinterpret_cast<const char*>(own.values.data()), own.values.size() * sizeof(float)));
    }

    // Every component of every member of a catalogue block at count simulations from simulation.
    void ReadBlock(NetcdfWorker& own, std::size_t block, std::size_t simulation, std::size_t count, float* out) {
        std::unique_ptr<BlockSeries>& series = own.series[block];
        if (!series) {
            series = std::make_unique<BlockSeries>(file, block);
        }
        series->ReadSimulations(simulation, count, own.blockValues);
        std::copy(own.blockValues.begin(), own.blockValues.end(), out);
    }

    // A piece's values into the window, the window written each time it is full.
    void Take(NetcdfFile& nc, std::string_view bytes) {
        PieceHead head;
        std::memcpy(&head, bytes.data(), sizeof head);
        if (head.first != windowStart + held) {
            throw NetcdfFailure("internal error: a piece out of order");
        }
        const char* values = bytes.data() + sizeof head;
        std::size_t done = 0;
        while (done < head.rows) {
            const std::size_t taken = std::min<std::size_t>(head.rows - done, chunk - held);
            const char* from = values;
            for (DataVariable& variable : data) {
                const char* rows = from + done * variable.row * sizeof(float);
                if (variable.parts == 1) {
                    std::memcpy(variable.window.data() + held * variable.row, rows,
                                taken * variable.row * sizeof(float));
                } else {
                    // Each body's values of the window lie together, as its chunk holds them.
                    const std::size_t part = variable.row / variable.parts;
                    for (std::size_t s = 0; s < taken; ++s) {
                        for (std::size_t p = 0; p < variable.parts; ++p) {
                            std::memcpy(variable.window.data() + (p * chunk + held + s) * part,
                                        rows + (s * variable.row + p * part) * sizeof(float), part * sizeof(float));
                        }
                    }
                }
                from += head.rows * variable.row * sizeof(float);
            }
            held += taken;
            done += taken;
            if (held == chunk || windowStart + held == selected.size()) {
                Flush(nc);
            }
        }
    }

    // The window's values, chunk by chunk: each call writes whole chunks from values that lie together.
    void Flush(NetcdfFile& nc) {
        for (DataVariable& variable : data) {
            if (variable.row == 0) {
                continue;
            }
            const std::vector<std::string>& dimensions = variable.described->dimensions;
            std::vector<std::size_t> start{windowStart};
            std::vector<std::size_t> count{held};
            for (std::size_t d = 1; d < dimensions.size(); ++d) {
                start.push_back(0);
                count.push_back(variable.parts > 1 && d == 1 ? 1 : layout.Dimension(dimensions[d])->size);
            }
            const std::size_t part = variable.row / variable.parts;
            for (std::size_t p = 0; p < variable.parts; ++p) {
                if (variable.parts > 1) {
                    start[1] = p;
                }
                nc.Put(variable.id, start, count, variable.window.data() + p * chunk * part);
            }
        }
        // The simulation coordinates of each run of consecutive simulations in the window.
        for (std::size_t i = 0; i < held;) {
            std::size_t end = i + 1;
            while (end < held && selected[windowStart + end] == selected[windowStart + end - 1] + 1) {
                ++end;
            }
            DatasetOptions run = dataset;
            run.firstSimulation = selected[windowStart + i];
            run.simulationCount = end - i;
            for (const DatasetVariable& variable : layout.variables) {
                if (!variable.coordinate || variable.dimensions.size() != 1 ||
                    variable.dimensions[0] != kSimulationDimension) {
                    continue;
                }
                const int id = variableIds.at(variable.name);
                if (variable.type == DatasetType::Float32) {
                    const std::vector<float> values = CoordinateFloats(file, run, variable);
                    nc.Put(id, {windowStart + i}, {values.size()}, values.data());
                } else {
                    const std::vector<std::int64_t> values = CoordinateIntegers(file, list, run, variable);
                    nc.Put(id, {windowStart + i}, {values.size()}, values.data());
                }
            }
            i = end;
        }
        output->WrittenByPath(held * rowBytes);
        windowStart += held;
        held = 0;
    }

    void WriteData(NetcdfFile& nc, Progress& progress) {
        for (DataVariable& variable : data) {
            variable.window.resize(chunk * variable.row);
            rowBytes += variable.row * sizeof(float);
        }
        std::size_t perSimulation = 1;
        std::uint64_t modalValues = 0;
        for (const DataVariable& variable : data) {
            perSimulation += variable.row;
            modalValues += variable.described->values == DatasetValues::Modes ? variable.row : 0;
        }
        const std::size_t perPiece = std::max<std::size_t>(1, kValuesPerPiece / perSimulation);
        const std::size_t pieces = (selected.size() + perPiece - 1) / perPiece;
        // A worker holds its piece's values twice (made and as bytes) besides what its readers hold.
        const unsigned threads = Workers(options.threads, pieces, SharedBytes(file),
                                         BodyReadBytesHeld(perPiece * bodies.size(), perPiece * modalValues) +
                                             2 * perPiece * perSimulation * sizeof(float));
        std::vector<std::unique_ptr<NetcdfWorker>> workers;
        for (unsigned w = 0; w < threads; ++w) {
            workers.push_back(std::make_unique<NetcdfWorker>());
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
    const DatasetOptions& dataset;
    BodyList list;
    const std::vector<std::size_t>& selected;
    DatasetLayout layout;
    std::vector<std::size_t> bodies;
    std::map<std::string, int> variableIds;
    std::vector<DataVariable> data;
    std::size_t chunk = 1;        // simulations of a chunk, and of the window
    std::size_t windowStart = 0;  // the window's first row
    std::size_t held = 0;         // rows of the window filled
    std::uint64_t rowBytes = 0;   // of one simulation in every data variable
    Output* output = nullptr;
};

}  // namespace

std::string NetcdfMissing() { return {}; }

void ExportNetcdf(kvd::KvdFile& file, const ExportOptions& options, const DatasetOptions& dataset,
                  const std::vector<std::size_t>& selected, Output& out, Progress& progress) {
    NetcdfExporter exporter(file, options, dataset, selected);
    exporter.Write(out, progress);
}

}  // namespace kvdtool
