// kvd export --absolute: the file's own poses of the bodies at the step each simulation shows, a row per
// simulation and body.
#pragma once

#include <vector>

#include "file/KvdFile.h"
#include "records/HostBodies.h"
#include "tools/kvd/ExportOptions.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {

// Writes the simulations in range after the document's head; answers whether any was written. Throws
// ReadFailure when the file changed while it was read.
bool ExportAbsolute(kvd::KvdFile& file, const ExportOptions& options, const std::vector<kvd::HostBody>& bodies,
                    Output& out, Progress& progress);

}  // namespace kvdtool
