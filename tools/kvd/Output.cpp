// Output: opening, writing and closing the data stream of a subcommand.
#include "tools/kvd/Output.h"

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "tools/kvd/ReportCommon.h"

namespace kvdtool {

Output::~Output() {
    if (owned) {
        std::fclose(file);
    }
}

bool Output::Open(const std::string& target) {
    if (target.empty() || target == "-") {
        return true;
    }
    std::FILE* opened = std::fopen(target.c_str(), "wb");
    if (opened == nullptr) {
        ReportError(command, target, std::string("cannot be written: ") + std::strerror(errno));
        return false;
    }
    file = opened;
    path = target;
    owned = true;
    return true;
}

void Output::WriteJson(const nlohmann::ordered_json& value) { Write(value.dump()); }

bool Output::Close() {
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    if (owned) {
        written = std::fclose(file) == 0 && written;
        owned = false;
        file = stdout;
    }
    if (!written) {
        ReportError(command, path.empty() ? "standard output" : path, "could not be written in full");
    }
    return written;
}

}  // namespace kvdtool
