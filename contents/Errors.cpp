// "kvd COMMAND: FILE: MESSAGE", and why a path could not be read, in words.
#include "contents/Errors.h"

#include <cstdio>
#include <cstring>

#include "contents/Names.h"

namespace kvdtool {

void ReportError(std::string_view command, std::string_view file, std::string_view message) {
    std::string line = "kvd";
    if (!command.empty()) {
        line += ' ';
        line += command;
    }
    line += ": ";
    if (!file.empty()) {
        line += ShownText(file);
        line += ": ";
    }
    // A message may quote a name or a path, which stays on its line and off the terminal's controls.
    line += ShownText(message);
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

}  // namespace kvdtool
