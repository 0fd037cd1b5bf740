// kvd export --forces: the marker forces and moments of each simulation's step, one row per simulation and
// marker.
#pragma once

#include "file/KvdFile.h"
#include "tools/kvd/ExportOptions.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {

inline constexpr const char* kForceColumns = "simulation,step,time,marker,fx,fy,fz,mx,my,mz";

// Writes the simulations in range after the document's head; answers whether any was written. Throws
// ReadFailure when the file changed while it was read.
bool ExportForces(kvd::KvdFile& file, const ExportOptions& options, Output& out, Progress& progress);

}  // namespace kvdtool
