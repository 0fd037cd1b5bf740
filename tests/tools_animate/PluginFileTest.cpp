// kvd animate --plugin on files that are no loadable shared object: copies of the built plug-in cut
// short or patched in one field, refused from their ELF headers with exit status 3 before the loader
// maps them, where a cut one would end kvd with SIGBUS.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools_animate/KvdProcess.h"
#include "tools/writer/KvdWriter.h"

namespace {

using kvdtest::KvdOutcome;
using kvdtest::RunKvd;
using kvdwriter::FileContent;
using kvdwriter::TempFile;
using Bytes = std::vector<unsigned char>;
using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using SectionHeader = ElfW(Shdr);

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The built plug-in, whole, with its headers read as the linker wrote them.
struct Plugin {
    Plugin() : bytes(ReadBytes(KVD_PLUGIN_PATH)) {
        EXPECT_GE(bytes.size(), sizeof(Header));
        std::memcpy(&header, bytes.data(), sizeof header);
        for (std::size_t i = 0; i < header.e_phnum; ++i) {
            ProgramHeader segment{};
            std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
            segments.push_back(segment);
        }
    }
    std::size_t ProgramHeadersEnd() const { return header.e_phoff + header.e_phnum * sizeof(ProgramHeader); }

    Bytes bytes;
    Header header{};
    std::vector<ProgramHeader> segments;
};

// "e_machine at 0x00000012": a field as kvd names it, at its offset.
std::string At(const std::string& field, std::uint64_t offset) {
    char hex[24];
    std::snprintf(hex, sizeof hex, " at 0x%08" PRIx64, offset);
    return field + hex;
}

std::string SegmentReason(const Plugin& plugin, std::size_t index) {
    return "segment " + std::to_string(index) + " (PT_LOAD) runs past the end of the file: " +
           At("p_offset + p_filesz",
              plugin.header.e_phoff + index * sizeof(ProgramHeader) + offsetof(ProgramHeader, p_offset));
}

struct Refused {
    std::string description;
    Bytes bytes;
    std::string reason;  // what kvd's message must hold
};

void ExpectRefused(const Refused& c, const std::string& result) {
    const TempFile plugin(c.bytes, ".so");
    const KvdOutcome outcome = RunKvd({"animate", result, "--plugin", plugin.Path()});
    EXPECT_EQ(outcome.signal, 0) << c.description;
    EXPECT_EQ(outcome.status, 3) << c.description << "\n" << outcome.err;
    EXPECT_NE(outcome.err.find("kvd animate: " + plugin.Path() + ": cannot load the reader plug-in: "),
              std::string::npos)
        << c.description << "\n"
        << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << c.description << ": " << c.reason << "\n"
                                                             << outcome.err;
    EXPECT_EQ(outcome.out, "") << c.description;
}

// A result of one rigid part over two steps, the file every plug-in here is asked to open.
TempFile Result() {
    FileContent content;
    content.blocks = {{-10000, "Rigid Parts", {"x", "y", "z", "e0", "e1", "e2", "e3"}, {{"P", 1}}}};
    content.steps = {{0.0f, {}}, {1.0f, {}}};
    return TempFile(content);
}

// Every cut of the plug-in is refused from its headers, from no bytes at all to one byte short; the
// whole copy loads.
TEST(PluginFile, CutCopiesAreRefusedFromTheirHeaders) {
    const Plugin plugin;
    const TempFile result = Result();
    const std::size_t size = plugin.bytes.size();
    ASSERT_EQ(plugin.header.e_shoff + plugin.header.e_shnum * sizeof(SectionHeader), size)
        << "the section header table ends the plug-in, as the linker lays it out";
    const std::string identification = At("e_ident", 0) + " (0): expected " + std::to_string(EI_NIDENT) + " bytes";
    const std::string header = At("the ELF header", 0) + " (0): expected " + std::to_string(sizeof(Header)) + " bytes";
    const std::string programHeaders =
        "the program header table runs past the end of the file: " + At("e_phoff", offsetof(Header, e_phoff));
    struct Cut {
        std::string description;
        std::size_t length;
        std::string reason;
    };
    std::vector<Cut> cuts = {
        {"no bytes", 0, identification + ", found 0 bytes in all"},
        {"one byte", 1, identification + ", found 1 byte in all"},
        {"one byte short of the identification", EI_NIDENT - 1, identification},
        {"the identification alone", EI_NIDENT, header + ", found 16 bytes in all"},
        {"one byte short of the ELF header", sizeof(Header) - 1, header},
        {"the ELF header alone", sizeof(Header), programHeaders},
        {"one byte short of the program headers", plugin.ProgramHeadersEnd() - 1, programHeaders},
        {"the headers alone", plugin.ProgramHeadersEnd(), SegmentReason(plugin, 0)},
        {"one byte short of the section headers", size - 1,
         "the section header table runs past the end of the file: " + At("e_shoff", offsetof(Header, e_shoff))},
    };
    for (std::size_t i = 0; i < plugin.segments.size(); ++i) {
        const ProgramHeader& segment = plugin.segments[i];
        if (segment.p_type == PT_LOAD) {
            cuts.push_back({"inside segment " + std::to_string(i), segment.p_offset + segment.p_filesz / 2,
                            SegmentReason(plugin, i)});
            cuts.push_back({"one byte short of segment " + std::to_string(i) + "'s end",
                            segment.p_offset + segment.p_filesz - 1, SegmentReason(plugin, i)});
        }
    }
    for (const Cut& cut : cuts) {
        ASSERT_LT(cut.length, size) << cut.description;
        ExpectRefused(
            {cut.description + " (" + std::to_string(cut.length) + " bytes)",
             Bytes(plugin.bytes.begin(), plugin.bytes.begin() + static_cast<std::ptrdiff_t>(cut.length)), cut.reason},
            result.Path());
    }

    const TempFile whole(plugin.bytes, ".so");
    const KvdOutcome loaded = RunKvd({"animate", result.Path(), "--json", "--plugin", whole.Path()});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("\"probe\": true"), std::string::npos) << loaded.out;
}

// A whole file of the wrong kind: another machine, class or byte order, no shared object, headers of
// another size, no ELF at all; each refused with the field that tells it.
TEST(PluginFile, ForeignFilesAreRefusedByTheFieldThatTellsThem) {
    const Plugin plugin;
    const TempFile result = Result();
    const auto patched = [&](std::size_t offset, const void* value, std::size_t size) {
        Bytes bytes = plugin.bytes;
        std::memcpy(bytes.data() + offset, value, size);
        return bytes;
    };
    const std::uint16_t otherMachine = plugin.header.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    const unsigned char otherClass = plugin.header.e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
    const unsigned char otherOrder = plugin.header.e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
    const std::uint16_t executable = ET_EXEC;
    const std::uint16_t relocatable = ET_REL;
    const std::uint16_t wideHeaders = sizeof(ProgramHeader) + 8;
    const std::uint64_t farOffset = UINT64_MAX - 8;
    std::size_t load = 0;
    while (load < plugin.segments.size() && plugin.segments[load].p_type != PT_LOAD) {
        ++load;
    }
    ASSERT_LT(load, plugin.segments.size());
    const std::size_t loadOffset =
        plugin.header.e_phoff + load * sizeof(ProgramHeader) + offsetof(ProgramHeader, p_offset);
    Bytes text(256, 'x');
    std::memcpy(text.data(), "not a library", 13);

    const Refused cases[] = {
        {"another machine", patched(offsetof(Header, e_machine), &otherMachine, sizeof otherMachine),
         At("e_machine", offsetof(Header, e_machine)) + " (18): expected " + std::to_string(plugin.header.e_machine) +
             ", kvd's own, found " + std::to_string(otherMachine)},
        {"another class", patched(EI_CLASS, &otherClass, 1), At("e_ident[EI_CLASS]", EI_CLASS)},
        {"another byte order", patched(EI_DATA, &otherOrder, 1), At("e_ident[EI_DATA]", EI_DATA)},
        {"an executable", patched(offsetof(Header, e_type), &executable, sizeof executable),
         "not a shared object: " + At("e_type", offsetof(Header, e_type)) +
             " (16): expected 3 (ET_DYN, a shared object), found 2 (ET_EXEC, an executable)"},
        {"an object file", patched(offsetof(Header, e_type), &relocatable, sizeof relocatable),
         At("e_type", offsetof(Header, e_type))},
        {"program headers of another size", patched(offsetof(Header, e_phentsize), &wideHeaders, sizeof wideHeaders),
         At("e_phentsize", offsetof(Header, e_phentsize))},
        {"a segment at an offset whose end overflows", patched(loadOffset, &farOffset, sizeof farOffset),
         "bytes from " + std::to_string(farOffset) + " to past 2^64"},
        {"no ELF file", text, At("e_ident[EI_MAG0..EI_MAG3]", 0) + " (0): expected 7f 45 4c 46, found 6e 6f 74 20"},
    };
    for (const Refused& c : cases) {
        ExpectRefused(c, result.Path());
    }
}

// A file that passes the check but that the loader refuses (kvd itself: an executable, maybe position
// independent) is named in the loader's message by the path given, not the descriptor it was loaded through.
TEST(PluginFile, LoaderMessagesNameThePathGiven) {
    const TempFile result = Result();
    const TempFile executable(ReadBytes(KVD_TOOL_PATH), ".so");
    const KvdOutcome outcome = RunKvd({"animate", result.Path(), "--plugin", executable.Path()});
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    EXPECT_EQ(outcome.err.find("/proc/self/fd"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(executable.Path() + ": cannot load the reader plug-in: "), std::string::npos)
        << outcome.err;
}

}  // namespace
