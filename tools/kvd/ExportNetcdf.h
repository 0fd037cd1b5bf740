// kvd export to a netCDF-4 file: the dataset of contents/DatasetLayout, each variable over the simulations
// chunked by body, written a window of simulations at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "contents/DatasetLayout.h"
#include "file/KvdFile.h"
#include "tools/kvd/ExportOptions.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {

// Empty where this kvd writes netCDF files; otherwise why it does not.
std::string NetcdfMissing();

// Writes the dataset of the file with the options (the simulations, then, are the ones of the export's range:
// the simulation dimension holds those, in index order, selected of them) into out, opened on a regular
// file, and closes out. Throws ReadFailure when the file changed while it was read, NetcdfFailure
// (tools/kvd/NetcdfFile.h) when the file could not be written.
void ExportNetcdf(kvd::KvdFile& file, const ExportOptions& options, const DatasetOptions& dataset,
                  const std::vector<std::size_t>& selected, Output& out, Progress& progress);

}  // namespace kvdtool
