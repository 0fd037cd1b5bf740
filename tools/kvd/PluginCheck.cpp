// The plug-in's ELF headers, read with pread and bounds-checked against the file's size before anything
// of them is believed: nothing is mapped, so a file that shrinks meanwhile reads short instead of faulting.
#include "tools/kvd/PluginCheck.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "contents/ReportCommon.h"

// The linker's name for the ELF header of the object that refers to it, here kvd itself: the plug-in
// must be what kvd is, whatever machine kvd was built for.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));  // NOLINT(bugprone-reserved-identifier)

namespace kvdtool {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using SectionHeader = ElfW(Shdr);

// Decimal and the text helpers after it word the expected and found parts of a refusal, while
// ReadAt and TableFits do the reading and the bounds arithmetic. The Check functions each return
// the first refusal they meet, or nothing, and CheckPluginFile runs them in an order where each
// relies on what the earlier ones established.
std::string Decimal(std::uint64_t value) { return std::to_string(value); }

// Reads size bytes at offset; false on an error or when the file ends first.
bool ReadAt(int descriptor, std::uint64_t offset, void* into, std::size_t size) {
    // Cleared first because Unreadable tells a failed read from the file's end by errno: pread
    // returns 0 at the end and sets none.
    errno = 0;
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked, so each round asks for the rest at the matching
        // offset. It leaves the descriptor's file position alone.
        const ssize_t got = pread(descriptor, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Whether count entries of entrySize bytes from offset end within a file of size bytes, without overflow.
bool TableFits(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize, std::uint64_t size) {
    // The first test keeps size - offset from wrapping, and dividing avoids a product that could
    // overflow. With size 1000, offset 64 and entries of 56 bytes, 936 / 56 is 16, so 16 entries
    // fit and 17 do not.
    return offset <= size && count <= (size - offset) / entrySize;
}

// A null name means the value is not one the name functions know, and then the bare number is
// told: 3 gives "3 (ET_DYN, a shared object)", 77 gives just "77".
std::string Named(std::uint64_t value, const char* name) {
    return name != nullptr ? Decimal(value) + " (" + name + ")" : Decimal(value);
}

const char* ClassName(unsigned value) {
    switch (value) {
        case ELFCLASS32:
            return "ELFCLASS32";
        case ELFCLASS64:
            return "ELFCLASS64";
        default:
            return nullptr;
    }
}

const char* DataName(unsigned value) {
    switch (value) {
        case ELFDATA2LSB:
            return "ELFDATA2LSB, little-endian";
        case ELFDATA2MSB:
            return "ELFDATA2MSB, big-endian";
        default:
            return nullptr;
    }
}

const char* TypeName(unsigned value) {
    switch (value) {
        case ET_NONE:
            return "ET_NONE";
        case ET_REL:
            return "ET_REL, an object file";
        case ET_EXEC:
            return "ET_EXEC, an executable";
        case ET_DYN:
            return "ET_DYN, a shared object";
        case ET_CORE:
            return "ET_CORE, a core dump";
        default:
            return nullptr;
    }
}

std::string SegmentName(std::uint32_t type) {
    switch (type) {
        case PT_LOAD:
            return "PT_LOAD";
        case PT_DYNAMIC:
            return "PT_DYNAMIC";
        case PT_INTERP:
            return "PT_INTERP";
        case PT_NOTE:
            return "PT_NOTE";
        case PT_PHDR:
            return "PT_PHDR";
        case PT_TLS:
            return "PT_TLS";
        case PT_GNU_EH_FRAME:
            return "PT_GNU_EH_FRAME";
        case PT_GNU_STACK:
            return "PT_GNU_STACK";
        case PT_GNU_RELRO:
            return "PT_GNU_RELRO";
        case PT_GNU_PROPERTY:
            return "PT_GNU_PROPERTY";
        default: {
            char text[24];
            // At most 15 characters and the terminating zero, so 24 bytes hold it; the return
            // copies the array into a string before it goes out of scope.
            std::snprintf(text, sizeof text, "type 0x%08" PRIx32, type);
            return text;
        }
    }
}

std::string Bytes(const unsigned char* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", bytes[i]);
        // The conversion of byte to std::string is what makes + a concatenation, as both other
        // operands are plain character pointers.
        text += (i == 0 ? "" : " ") + std::string(byte);
    }
    return text;
}

// Worded to pair with Span: this is the expected side, Span the found side, so the reader can
// compare the two ends.
std::string WithinFile(std::uint64_t size) { return "an end at most " + Decimal(size) + ", the file's size"; }

std::string CountOf(std::uint64_t count, const char* what) {
    return Decimal(count) + " " + what + (count == 1 ? "" : "s");
}

// "from 64 to 568": the bytes a table or segment spans, its end told even where a crafted offset overflows.
std::string Span(std::uint64_t offset, std::uint64_t length) {
    // The sum is formed only when it cannot wrap. An offset of 2^64 - 16 with length 32 would
    // otherwise come out as 16 and look as if it lay inside the file.
    const std::string end = offset > UINT64_MAX - length ? "past 2^64" : Decimal(offset + length);
    return "from " + Decimal(offset) + " to " + end;
}

// Reads errno, so it must follow the failed call directly, with nothing in between that could
// change it. An errno of 0 means that pread met the end of a file whose size had promised more.
PluginRefusal Unreadable(const char* what, std::uint64_t offset) {
    return {"the file cannot be read", what, offset, "bytes that read",
            errno != 0 ? std::strerror(errno) : "the file's end, as it shrank meanwhile"};
}

// Looks at single bytes only, which read the same in either class and byte order, so it can run
// before the rest of the header is interpreted. As e_ident opens the file, the EI_ indices serve
// as the byte offsets in the refusals too.
std::optional<PluginRefusal> CheckIdentification(const unsigned char (&ident)[EI_NIDENT]) {
    const auto& own = __ehdr_start.e_ident;
    // The magic comes first, since the other identification bytes mean nothing in a file that is
    // not ELF.
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return PluginRefusal{"not an ELF file", "e_ident[EI_MAG0..EI_MAG3]", EI_MAG0, "7f 45 4c 46",
                             Bytes(ident, SELFMAG)};
    }
    if (ident[EI_CLASS] != own[EI_CLASS]) {
        return PluginRefusal{"an ELF file of another class than kvd's", "e_ident[EI_CLASS]", EI_CLASS,
                             Named(own[EI_CLASS], ClassName(own[EI_CLASS])),
                             Named(ident[EI_CLASS], ClassName(ident[EI_CLASS]))};
    }
    if (ident[EI_DATA] != own[EI_DATA]) {
        return PluginRefusal{"an ELF file of another byte order than kvd's", "e_ident[EI_DATA]", EI_DATA,
                             Named(own[EI_DATA], DataName(own[EI_DATA])),
                             Named(ident[EI_DATA], DataName(ident[EI_DATA]))};
    }
    // Compared with the constant, not with kvd's own byte: EV_CURRENT is the one version the
    // format defines as valid.
    if (ident[EI_VERSION] != EV_CURRENT) {
        return PluginRefusal{"an ELF file of an unknown version", "e_ident[EI_VERSION]", EI_VERSION,
                             Named(EV_CURRENT, "EV_CURRENT"), Decimal(ident[EI_VERSION])};
    }
    return std::nullopt;
}

// Relies on CheckIdentification having passed: e_type and e_machine are wider than a byte, and
// reading them straight from the struct is right only for kvd's own class and byte order.
std::optional<PluginRefusal> CheckType(const Header& header) {
    if (header.e_type != ET_DYN) {
        return PluginRefusal{"not a shared object", "e_type", offsetof(Header, e_type), Named(ET_DYN, TypeName(ET_DYN)),
                             Named(header.e_type, TypeName(header.e_type))};
    }
    if (header.e_machine != __ehdr_start.e_machine) {
        return PluginRefusal{"a shared object for another machine than kvd's", "e_machine", offsetof(Header, e_machine),
                             Decimal(__ehdr_start.e_machine) + ", kvd's own", Decimal(header.e_machine)};
    }
    return std::nullopt;
}

std::optional<PluginRefusal> CheckSegments(int descriptor, const Header& header, std::uint64_t size) {
    // The table is read as an array of ProgramHeader, so any other entry size would put every
    // entry after the first at the wrong place.
    if (header.e_phentsize != sizeof(ProgramHeader)) {
        return PluginRefusal{"program headers of another size than the class's", "e_phentsize",
                             offsetof(Header, e_phentsize), Decimal(sizeof(ProgramHeader)),
                             Decimal(header.e_phentsize)};
    }
    // Needs its own test, because a count of 0 would pass all that follows: an empty table fits
    // and the loop has nothing to visit.
    if (header.e_phnum == 0) {
        return PluginRefusal{"a shared object without program headers", "e_phnum", offsetof(Header, e_phnum),
                             "at least 1", "0"};
    }
    // e_phnum has 16 bits, so the byte count told in the refusal cannot overflow, while e_phoff
    // may hold any value and is left to TableFits.
    if (!TableFits(header.e_phoff, header.e_phnum, sizeof(ProgramHeader), size)) {
        return PluginRefusal{"the program header table runs past the end of the file", "e_phoff",
                             offsetof(Header, e_phoff), WithinFile(size),
                             CountOf(header.e_phnum, "header") + " of " + Decimal(sizeof(ProgramHeader)) + " bytes " +
                                 Span(header.e_phoff, header.e_phnum * sizeof(ProgramHeader))};
    }
    // Allocated only after TableFits, so the count read from the file cannot ask for more memory
    // than the file has bytes.
    std::vector<ProgramHeader> table(header.e_phnum);
    if (!ReadAt(descriptor, header.e_phoff, table.data(), table.size() * sizeof(ProgramHeader))) {
        return Unreadable("the program header table", header.e_phoff);
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ProgramHeader& segment = table[i];
        // A segment with no bytes in the file, as PT_GNU_STACK usually is, takes nothing from it,
        // so its offset does not matter. All types are checked, not just PT_LOAD, and an entry
        // size of 1 turns TableFits into a test of a byte range.
        if (segment.p_filesz != 0 && !TableFits(segment.p_offset, segment.p_filesz, 1, size)) {
            // The offset points at the p_offset field in the table, not at the segment's data. In
            // a 64-bit file with e_phoff 64, segment 1 gives 64 + 56 + 8 = 128.
            return PluginRefusal{
                "segment " + Decimal(i) + " (" + SegmentName(segment.p_type) + ") runs past the end of the file",
                "p_offset + p_filesz", header.e_phoff + i * sizeof(ProgramHeader) + offsetof(ProgramHeader, p_offset),
                WithinFile(size), "bytes " + Span(segment.p_offset, segment.p_filesz)};
        }
    }
    return std::nullopt;
}

// The loader never reads section headers, but a table that lies outside the file tells a cut one.
std::optional<PluginRefusal> CheckSections(const Header& header, std::uint64_t size) {
    // An offset of 0 is how ELF says that there is no section header table, so such a file passes.
    if (header.e_shoff == 0) {
        return std::nullopt;
    }
    if (header.e_shentsize != sizeof(SectionHeader)) {
        return PluginRefusal{"section headers of another size than the class's", "e_shentsize",
                             offsetof(Header, e_shentsize), Decimal(sizeof(SectionHeader)),
                             Decimal(header.e_shentsize)};
    }
    // With more sections than e_shnum holds, it is 0 and the first header carries the count.
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : 1;
    // Where e_shnum is 0 this asks only that the first header fits; the count it carries is not
    // read, which is why no descriptor is needed here.
    if (!TableFits(header.e_shoff, count, sizeof(SectionHeader), size)) {
        return PluginRefusal{"the section header table runs past the end of the file", "e_shoff",
                             offsetof(Header, e_shoff), WithinFile(size),
                             CountOf(count, "header") + " of " + Decimal(sizeof(SectionHeader)) + " bytes " +
                                 Span(header.e_shoff, count * sizeof(SectionHeader))};
    }
    return std::nullopt;
}

}  // namespace

std::string RefusalText(const PluginRefusal& refusal) {
    return refusal.message + ": " + refusal.field + " at " + OffsetText(refusal.offset) + ": expected " +
           refusal.expected + ", found " + refusal.found;
}

// The size is taken once and all bounds are tested against it; should the file shrink afterwards,
// ReadAt comes up short and the answer is a refusal.
std::optional<PluginRefusal> CheckPluginFile(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return Unreadable("the file's size", 0);
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    Header header{};
    // The size is tested in two steps so that a short foreign file is named for what it is: 20
    // bytes of text pass here and are then refused as no ELF file, not as a cut one.
    if (size < EI_NIDENT) {
        return PluginRefusal{"the file is too short for an ELF identification", "e_ident", 0,
                             Decimal(EI_NIDENT) + " bytes", CountOf(size, "byte") + " in all"};
    }
    if (!ReadAt(descriptor, 0, header.e_ident, EI_NIDENT)) {
        return Unreadable("e_ident", 0);
    }
    if (auto refusal = CheckIdentification(header.e_ident)) {
        return refusal;
    }
    if (size < sizeof(Header)) {
        return PluginRefusal{"the file ends inside its ELF header", "the ELF header", 0,
                             Decimal(sizeof(Header)) + " bytes", CountOf(size, "byte") + " in all"};
    }
    // Reads from offset 0 again, so e_ident is overwritten with the rest; the checks from here on
    // use only the fields after it.
    if (!ReadAt(descriptor, 0, &header, sizeof(Header))) {
        return Unreadable("the ELF header", 0);
    }
    if (auto refusal = CheckType(header)) {
        return refusal;
    }
    if (auto refusal = CheckSegments(descriptor, header, size)) {
        return refusal;
    }
    // The last check's answer is the whole answer: empty only when all the earlier ones found
    // nothing.
    return CheckSections(header, size);
}

}  // namespace kvdtool
