// kvd plot's PNG: the SVG document rendered to pixels and written as a PNG.
#pragma once

#include <string>

#include "tools/kvd/Output.h"

namespace kvdtool {

// Renders the SVG and writes the PNG's bytes to out; false, with the reason in error, when the
// renderer refuses the document.
bool WritePng(const std::string& svg, Output& out, std::string& error);

}  // namespace kvdtool
