// Block kinds, output files and JSON fragments of the inspection subcommands.
#include "tools/kvd/ReportCommon.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "file/BlockKinds.h"
#include "tools/kvd/JsonFloat.h"

namespace kvdtool {

const char* BlockKindName(const kvd::EntityRecord& block) {
    if (kvd::IsRigidPartBlock(block.typeCode)) {
        return "rigid";
    }
    if (kvd::IsFlexibleBodyBlock(block.typeCode)) {
        return "flexible";
    }
    if (kvd::IsDecodedBlock(block.typeCode)) {
        return "decoded";
    }
    return block.name == kvd::kMarkerForceName ? "markerForce" : "other";
}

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
        std::fprintf(stderr, "kvd: cannot write %s: %s\n", target.c_str(), std::strerror(errno));
        return false;
    }
    file = opened;
    path = target;
    owned = true;
    return true;
}

bool Output::Close() {
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    if (owned) {
        written = std::fclose(file) == 0 && written;
        owned = false;
        file = stdout;
    }
    if (!written) {
        std::fprintf(stderr, "kvd: could not write all of %s\n", path.empty() ? "standard output" : path.c_str());
    }
    return written;
}

nlohmann::ordered_json JsonFloats(const float* values, std::size_t count) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(JsonFloat(values[i]));
    }
    return list;
}

void AppendJsonFloat(std::string& text, float value) {
    if (std::isfinite(value)) {
        text += FloatText(value);
    } else {
        text += '"' + FloatText(value) + '"';
    }
}

void AppendJsonFloats(std::string& text, const float* values, std::size_t count) {
    text += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += ',';
        }
        AppendJsonFloat(text, values[i]);
    }
    text += ']';
}

void ReportUnreadable(const std::string& path, const char* why) {
    std::fprintf(stderr, "kvd: %s: %s\n", path.c_str(), why);
}

bool ReadableOrReported(const kvd::KvdFile& file, const std::string& path) {
    if (file.stream.handle == nullptr) {
        ReportUnreadable(path, std::strerror(errno));
        return false;
    }
    if (!file.valid) {
        ReportUnreadable(path, "the plug-in cannot read this file (kvd check tells why)");
        return false;
    }
    return true;
}

}  // namespace kvdtool
