// The values of a dataset's data variables (DatasetLayout.h) over a window of simulations and bodies, each
// filled by the library read that gives it: the host's motion and modes (ReadHostWindow), the file's own poses
// (ReadAbsoluteWindow), the marker forces (ReadMarkerWindow) and a catalogue block's components
// (BlockSeries). Variables of one read asked for together are read at once. Both front ends fill their
// variables through it: kvd export's netCDF writer and the Python module's xarray backend.
//
//   kvdtool::DatasetReader reader(file, bodies);
//   const kvdtool::DatasetVariable* asked[] = {layout.Variable("translation"), layout.Variable("rotation")};
//   float* out[] = {translation, rotation};  // count rows of WindowRow(layout, *asked[k], window) each
//   reader.Read(asked, window, out);  // window: bodies, first simulation, count
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "contents/BlockSeries.h"
#include "contents/BodyList.h"
#include "contents/DatasetLayout.h"
#include "contents/MotionArrays.h"
#include "file/KvdFile.h"

namespace kvdtool {

// The read that fills a data variable. A read fills all its variables over one window at once.
enum class DatasetRead { Host, Absolute, Markers, Block };

// The read of a data variable; throws std::invalid_argument for a coordinate.
DatasetRead ReadOf(const DatasetVariable& variable);
const char* ReadName(DatasetRead read);

// Whether the variable runs over the layout's body dimension: its values over a window are the window's
// bodies', in the window's order. The others run over simulations and their own components alone.
bool OverBodies(const DatasetVariable& variable);

// The values of one simulation of the variable over a window of bodies bodies.
std::size_t WindowRow(const DatasetLayout& layout, const DatasetVariable& variable, std::size_t bodies);

// A reader of the file's data variables; not shared between threads (each holds its block readers), but
// each read runs on the library's workers within.
class DatasetReader {
public:
    DatasetReader(kvd::KvdFile& file, const BodyList& bodies) : file(file), bodies(bodies) {}

    // The values of variables[k] (data variables of a layout of this file and bodies) over the window into
    // out[k]: window.count rows of WindowRow values each, in the layout's order of dimensions, a variable over
    // bodies holding the window's bodies (places in the BodyList) in their order. A simulation no step has the
    // time of is a row of NaN. Throws as the reads do (ReadFailure.h when the file changed).
    void Read(std::span<const DatasetVariable* const> variables, const MotionWindow& window,
              std::span<float* const> out, unsigned workers = 0);

private:
    kvd::KvdFile& file;
    const BodyList& bodies;
    std::map<std::size_t, std::unique_ptr<BlockSeries>> series;
    std::vector<float> blockValues;
};

}  // namespace kvdtool
