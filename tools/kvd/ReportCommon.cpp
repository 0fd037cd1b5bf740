// Block kinds, text of names, the error reporter and JSON values of the subcommands.
#include "tools/kvd/ReportCommon.h"

#include <bit>
#include <cstring>

#include <cstdio>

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

void ReportError(std::string_view command, std::string_view file, std::string_view message) {
    std::string line = "kvd ";
    line += command;
    line += ": ";
    if (!file.empty()) {
        line += TextOf(file);
        line += ": ";
    }
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string UnopenedText(const kvd::KvdStream& stream) {
    switch (stream.kind) {
        case kvd::FileKind::Directory:
            return "is a directory";
        case kvd::FileKind::Fifo:
            return "is a FIFO";
        case kvd::FileKind::Socket:
            return "is a socket";
        case kvd::FileKind::CharacterDevice:
            return "is a character device";
        case kvd::FileKind::BlockDevice:
            return "is a block device";
        case kvd::FileKind::Other:
            return "is not a regular file";
        case kvd::FileKind::Regular:
        case kvd::FileKind::Unopened:
            break;
    }
    return stream.error != 0 ? std::strerror(stream.error) : "cannot be opened";
}

bool ReadableOrReported(std::string_view command, const kvd::KvdFile& file) {
    if (file.stream.handle == nullptr) {
        ReportError(command, file.stream.path, UnopenedText(file.stream));
        return false;
    }
    if (!file.valid) {
        ReportError(command, file.stream.path, "the plug-in cannot read this file (kvd check tells why)");
        return false;
    }
    return true;
}

std::string OffsetText(std::uint64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%08llx (%llu)", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset));
    return text;
}

const char* ByteOrderName(bool swapBytes) {
    const bool little = std::endian::native == std::endian::little;
    return little != swapBytes ? "little" : "big";
}

Json JsonFloats(const float* values, std::size_t count) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(JsonFloat(values[i]));
    }
    return list;
}

}  // namespace kvdtool
