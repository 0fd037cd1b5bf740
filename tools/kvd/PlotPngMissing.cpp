// kvd plot's PNG where kvd was built without its renderer: every PNG is refused with the reason.
#include "tools/kvd/PlotPng.h"

namespace kvdtool {

bool WritePng(const std::string&, Output&, std::string& error) {
    error = "this kvd was built without librsvg; write an SVG instead";
    return false;
}

}  // namespace kvdtool
