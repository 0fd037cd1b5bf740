// Whether a file can be handed to the dynamic loader: an ELF shared object of kvd's own class, byte
// order and machine whose headers and segments lie within the file. The loader maps segments without
// looking at the file's size, so a cut library would end kvd with SIGBUS on the first page past its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvdtool {

// Why a file is refused: what is wrong, the header field at fault and its byte offset, what kvd
// expected there and what the file holds.
struct PluginRefusal {
    std::string message;
    std::string field;
    std::uint64_t offset = 0;
    std::string expected;
    std::string found;
};

// "segment 1 (PT_LOAD) runs past the end of the file: p_offset + p_filesz at 0x00000080 (128): expected ..., found ..."
std::string RefusalText(const PluginRefusal& refusal);

// Reads the ELF header and the program headers through the descriptor of a regular file, never past
// its end, and checks where the section header table lies; nothing when the loader may map the file.
std::optional<PluginRefusal> CheckPluginFile(int descriptor);

}  // namespace kvdtool
