// The loop over the files of kvd info and kvd check, and what stands between their reports.
#include "tools/kvd/EachFile.h"

#include <algorithm>

#include "tools/kvd/Command.h"
#include "tools/kvd/Output.h"

namespace kvdtool {
namespace {

// Writes text on standard output between two reports, each of which flushes its own.
bool Between(std::string_view command, std::string_view text) {
    Output out(command);
    if (!out.Open("")) {
        return false;
    }
    out.Write(text);
    return out.Close();
}

}  // namespace

int ReportEachFile(std::string_view command, const std::vector<std::string>& paths, bool json,
                   const std::function<int(const std::string& path)>& report) {
    // Standard output on any of the files is refused before the first report is written.
    if (Output out(command); !out.Open("", paths)) {
        return kExitUsage;
    }
    const bool array = json && paths.size() > 1;
    int status = kExitOk;
    if (array && !Between(command, "[\n")) {
        return kExitUsage;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0 && !Between(command, json ? "," : "\n")) {
            return kExitUsage;
        }
        status = std::max(status, report(paths[i]));
    }
    if (array && !Between(command, "]\n")) {
        return kExitUsage;
    }
    return status;
}

}  // namespace kvdtool
