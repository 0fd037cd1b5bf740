// kvd export --block: every component of one catalogue block's members at the step each simulation shows,
// decoded or passed over, a row per simulation and member.
#pragma once

#include <cstddef>
#include <string>

#include "file/KvdFile.h"
#include "tools/kvd/ExportOptions.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {

// The catalogue block name asks for: the one block of that name, or else the block of that index as kvd info
// lists them. False with why, naming the blocks' indexes, when no block or several blocks have the name.
bool FindBlock(const kvd::KvdFile& file, const std::string& name, std::size_t& block, std::string& why);

// Writes the simulations in range after the document's head; answers whether any was written. Throws
// ReadFailure when the file changed while it was read.
bool ExportBlock(kvd::KvdFile& file, const ExportOptions& options, std::size_t block, Output& out, Progress& progress);

}  // namespace kvdtool
