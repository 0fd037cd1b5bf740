// Block kinds, text of names, the error reporter and JSON values of the subcommands.
#include "tools/kvd/ReportCommon.h"

#include <bit>
#include <cstring>

#include <cstdio>

#include "records/HostBodies.h"
#include "tools/kvd/JsonFloat.h"

namespace kvdtool {

// The role is looked up by the block's index, which comes from its address. The block must
// therefore be an element of file.entities itself; a copy would give a meaningless index.
const char* BlockKindName(const kvd::KvdFile& file, const kvd::EntityRecord& block) {
    switch (kvd::RoleOf(file.Plan(), static_cast<std::size_t>(&block - file.entities.data()))) {
        case kvd::BlockRole::RigidParts:
            return "rigid";
        case kvd::BlockRole::FlexibleBody:
            return "flexible";
        case kvd::BlockRole::DecodedOnly:
            return "decoded";
        case kvd::BlockRole::MarkerForce:
            return "markerForce";
        case kvd::BlockRole::PassedOver:
            break;
    }
    return "other";
}

// Takes one sequence per round: the lead byte sets the length and the range of the second byte,
// and later bytes need only be 80 to bf. Empty input counts as valid.
bool IsUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;   // the range of the second byte, which rules out overlong forms,
        unsigned char high = 0xbf;  // surrogates and code points past U+10FFFF
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The leads c0 and c1 are left out because they could only encode values below 0x80, which
        // take one byte.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            // e0 9f bf would spell U+07FF in three bytes where two suffice, and ed a0 80 would be
            // the surrogate U+D800.
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            // After f0, a second byte below 90 stays under U+10000 and is overlong; after f4, 90
            // would already begin U+110000.
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        // A sequence cut off by the end is invalid; this also keeps i + k inside the text below.
        if (bytes.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Text that is not UTF-8 is taken as Latin-1, each byte one code point, so the result is valid
// UTF-8 either way. The whole text is converted, even sequences in it that were valid by
// themselves.
std::string TextOf(std::string_view bytes) {
    if (IsUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // Splits the byte into its top two and low six bits: e9 becomes c3 a9.
            text += static_cast<char>(0xc0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return text;
}

// Builds the complete line and writes it with one call. Only the file name goes through TextOf;
// command and message are appended as given.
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
    // Reached when the kind does not explain the failure, so the stream's saved error number does,
    // if there is one.
    return stream.error != 0 ? std::strerror(stream.error) : "cannot be opened";
}

bool ReadableOrReported(std::string_view command, const kvd::KvdFile& file) {
    // Tested before valid, so a file that was not opened is reported with its own reason and not
    // as unreadable by the plug-in.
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
    // The longest text, 16 hex digits and 20 decimal ones, takes 42 bytes with its zero. An offset
    // of 128 gives "0x00000080 (128)".
    char text[48];
    std::snprintf(text, sizeof text, "0x%08llx (%llu)", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset));
    return text;
}

const char* ByteOrderName(bool swapBytes) {
    const bool little = std::endian::native == std::endian::little;
    // Swapping means that the file's order is the opposite of the machine's: a little-endian
    // machine that swaps gives "big", a big-endian one "little".
    return little != swapBytes ? "little" : "big";
}

Json JsonFloats(const float* values, std::size_t count) {
    // Starts as an array so that a count of 0 gives an empty list.
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(JsonFloat(values[i]));
    }
    return list;
}

}  // namespace kvdtool
