// The netCDF export: the layout's dimensions, coordinates and attributes defined once, the coordinates
// written, then the data variables filled a window of simulations at a time from pieces that worker threads
// read, in the order of the simulations.
#include "tools/kvd/ExportNetcdf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <variant>

#include "contents/BodyList.h"
#include "contents/DatasetReads.h"
#include "contents/Footprint.h"
#include "contents/MotionArrays.h"
#include "contents/OrderedWork.h"
#include "tools/kvd/NetcdfFile.h"

namespace kvdtool {
namespace {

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
    std::size_t parts = 1;      // its bodies (markers, members) where a chunk holds one, else one
    std::vector<float> window;  // part after part, each a chunk's values
};

// What one worker owns: its reader and the piece's values.
struct NetcdfWorker {
    NetcdfWorker(kvd::KvdFile& file, const BodyList& bodies) : reader(file, bodies) {}
    DatasetReader reader;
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
        std::map<std::string, int> dimensions;
        for (const DatasetDimension& dimension : layout.dimensions) {
            dimensions[dimension.name] = nc.Dimension(dimension.name, dimension.size);
        }
        for (const DatasetVariable& variable : layout.variables) {
            std::vector<int> ids;
            for (const std::string& dimension : variable.dimensions) {
                ids.push_back(dimensions.at(dimension));
            }
            const int id = nc.Variable(variable.name, TypeOf(variable.type), ids, variable.chunks,
                                       variable.chunks.empty() ? 0 : options.deflate);
            PutAttributes(nc, id, variable.attributes);
            variableIds[variable.name] = id;
            if (variable.coordinate) {
                continue;
            }
            if (const std::string names = CoordinatesOf(layout, variable); !names.empty()) {
                nc.Attribute(id, "coordinates", names);
            }
            DataVariable planned{&variable, id, WindowRow(layout, variable, bodies.size()), 1, {}};
            if (variable.dimensions.size() > 2 && planned.row > 0) {
                planned.parts = layout.Dimension(variable.dimensions[1])->size;
            }
            rowBytes += planned.row * sizeof(float);
            data.push_back(std::move(planned));
        }
        PutAttributes(nc, NetcdfFile::kGlobal, layout.attributes);
        // The window is a row of chunks: each chunk is written whole, once, by one call.
        window = SimulationsPerChunk(layout);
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
    // after those of the variable before, read by the library's reads, as the Python module reads them.
    void MakePiece(NetcdfWorker& own, std::size_t first, std::size_t rows, TextBuffer& text) {
        std::size_t total = 0;
        std::vector<const DatasetVariable*> asked;
        for (const DataVariable& variable : data) {
            total += variable.row * rows;
            asked.push_back(variable.described);
        }
        own.values.resize(total);
        std::vector<float*> out(data.size());
        // Runs of consecutive simulations among the rows, each read at once.
        for (std::size_t r = first; r < first + rows;) {
            std::size_t end = r + 1;
            while (end < first + rows && selected[end] == selected[end - 1] + 1) {
                ++end;
            }
            std::size_t offset = 0;
            for (std::size_t k = 0; k < data.size(); ++k) {
                out[k] = own.values.data() + offset + (r - first) * data[k].row;
                offset += data[k].row * rows;
            }
            own.reader.Read(asked, {bodies, selected[r], end - r}, out, 1);
            r = end;
        }
        const PieceHead head{first, rows};
        text.Append(std::string_view(reinterpret_cast<const char*>(&head), sizeof head));
        text.Append(
            std::string_view(reinterpret_cast<const char*>(own.values.data()), own.values.size() * sizeof(float)));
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
            const std::size_t taken = std::min<std::size_t>(head.rows - done, window - held);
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
                            std::memcpy(variable.window.data() + (p * window + held + s) * part,
                                        rows + (s * variable.row + p * part) * sizeof(float), part * sizeof(float));
                        }
                    }
                }
                from += head.rows * variable.row * sizeof(float);
            }
            held += taken;
            done += taken;
            if (held == window || windowStart + held == selected.size()) {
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
                nc.Put(variable.id, start, count, variable.window.data() + p * window * part);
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
            variable.window.resize(window * variable.row);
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
            workers.push_back(std::make_unique<NetcdfWorker>(file, list));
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
    std::size_t window = 1;       // simulations of a chunk, and of the window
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
