// Which read fills which data variable, and the reads of a window made once for all the variables asked.
#include "contents/DatasetReads.h"

#include <algorithm>
#include <stdexcept>

namespace kvdtool {

// Sorts data variables by the library read that fills them and runs those reads over a window.
// ReadOf decides by the kind of values and rejects coordinates, and Read relies on it to split
// what was asked. A catalogue block is read on the spot through a reader kept between calls, while
// the output pointers of the other variables are gathered first, so that those sharing a read go
// into one call. WindowRow gives the row length the output buffers are laid out by.
DatasetRead ReadOf(const DatasetVariable& variable) {
    if (!variable.coordinate) {
        switch (variable.values) {
            case DatasetValues::Translation:
            case DatasetValues::Rotation:
            case DatasetValues::Modes:
                return DatasetRead::Host;
            case DatasetValues::Position:
            case DatasetValues::Orientation:
            case DatasetValues::Parameters:
                return DatasetRead::Absolute;
            case DatasetValues::Force:
            case DatasetValues::Moment:
                return DatasetRead::Markers;
            case DatasetValues::BlockValues:
                return DatasetRead::Block;
            default:
                break;
        }
    }
    throw std::invalid_argument("the dataset's " + variable.name + " is no data variable");
}

const char* ReadName(DatasetRead read) {
    switch (read) {
        case DatasetRead::Host:
            return "host";
        case DatasetRead::Absolute:
            return "absolute";
        case DatasetRead::Markers:
            return "markers";
        case DatasetRead::Block:
            break;
    }
    return "block";
}

// Looks at the dimension just inside the outermost one; the size test comes first so that a
// variable of one dimension is not indexed past its end.
bool OverBodies(const DatasetVariable& variable) {
    return variable.dimensions.size() > 1 && variable.dimensions[1] == kBodyDimension;
}

std::size_t WindowRow(const DatasetLayout& layout, const DatasetVariable& variable, std::size_t bodies) {
    std::size_t row = 1;
    for (std::size_t d = 1; d < variable.dimensions.size(); ++d) {
        const DatasetDimension* dimension = layout.Dimension(variable.dimensions[d]);
        // The window's body count replaces the layout's: (simulation, body, axis) with 2 bodies
        // and 3 axes gives 1 * 2 * 3 = 6, however many bodies the layout has. A dimension the
        // layout lacks makes the row 0.
        row *= d == 1 && OverBodies(variable) ? bodies : dimension == nullptr ? 0 : dimension->size;
    }
    return row;
}

void DatasetReader::Read(std::span<const DatasetVariable* const> variables, const MotionWindow& window,
                         std::span<float* const> out, unsigned workers) {
    // Where each variable of the three motion reads goes, the modes by their source.
    std::map<DatasetValues, float*> at;
    std::vector<std::size_t> sources;
    std::vector<float*> modes;
    for (std::size_t k = 0; k < variables.size() && k < out.size(); ++k) {
        const DatasetVariable& variable = *variables[k];
        switch (ReadOf(variable)) {
            case DatasetRead::Block: {
                // The lookup inserts an empty pointer for a new block, so its reader is made on
                // first use and serves later windows too.
                std::unique_ptr<BlockSeries>& reader = series[variable.subject];
                if (!reader) {
                    reader = std::make_unique<BlockSeries>(file, variable.subject);
                }
                reader->ReadSimulations(window.first, window.count, blockValues);
                // blockValues is scratch space shared by all blocks, so it is copied out before
                // the next block overwrites it.
                std::copy(blockValues.begin(), blockValues.end(), out[k]);
                break;
            }
            default:
                if (variable.values == DatasetValues::Modes) {
                    // Several bodies can have modes, so these go into two parallel lists, source k
                    // belonging to output k.
                    sources.push_back(variable.subject);
                    modes.push_back(out[k]);
                } else {
                    at[variable.values] = out[k];
                }
        }
    }
    const auto of = [&at](DatasetValues values) {
        const auto found = at.find(values);
        // Null stands for a quantity that was not asked for.
        return found == at.end() ? nullptr : found->second;
    };
    float* translation = of(DatasetValues::Translation);
    float* rotation = of(DatasetValues::Rotation);
    if (translation != nullptr || rotation != nullptr || !modes.empty()) {
        // The window's bodies only where their motion is asked for: the modes are read from their sources.
        const MotionWindow host{
            translation != nullptr || rotation != nullptr ? window.bodies : std::span<const std::size_t>{},
            window.first, window.count};
        ReadHostWindow(file, bodies, host, translation, rotation, sources, modes, workers);
    }
    float* position = of(DatasetValues::Position);
    float* orientation = of(DatasetValues::Orientation);
    float* parameters = of(DatasetValues::Parameters);
    if (position != nullptr || orientation != nullptr || parameters != nullptr) {
        ReadAbsoluteWindow(file, bodies, window, position, orientation, parameters, workers);
    }
    float* forces = of(DatasetValues::Force);
    float* moments = of(DatasetValues::Moment);
    if (forces != nullptr || moments != nullptr) {
        // Marker variables do not run over bodies, so only the window's simulations are passed.
        ReadMarkerWindow(file, window.first, window.count, forces, moments);
    }
}

}  // namespace kvdtool
