// The one rule for a file that changes under a reader. The reader itself reads bytes past a shrunken
// end as 0.0, as the host expects; every reader of the tools and the Python module checks what it read
// against what the open found and stops instead of handing on values made of those zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "contents/Fault.h"
#include "file/KvdFile.h"

namespace kvdtool {

// Why a read stopped: the file changed while it was read (fault code CHANGED_WHILE_READ, with what
// showed it), or a read call failed (READ_FAILED, error the system's errno). Its what() is the message
// after "kvd COMMAND: FILE: ".
class ReadFailure : public std::runtime_error {
public:
    ReadFailure(std::string path, Fault fault, int error = 0);

    const std::string& Path() const { return path; }
    const Fault& Detail() const { return fault; }
    // The errno of a failed read call, 0 when the file changed.
    int Error() const { return error; }

private:
    std::string path;
    Fault fault;
    int error;
};

inline constexpr const char* kChangedWhileRead = "CHANGED_WHILE_READ";
inline constexpr const char* kReadFailed = "READ_FAILED";

// The records of the index a read took its values from: entries [first, last), and the reference
// step's record (entry 0) when reference is set, which the read took first.
struct RecordsRead {
    std::size_t first = 0;
    std::size_t last = 0;
    bool reference = false;
};

// The check every read of the tools and the Python module ends with, so what passes was read from the
// file as it was opened. Throws ReadFailure when a read call on the file failed, or the file changed:
// it no longer holds every record of its index, it was written to since it was opened (its
// modification time moved), or a record no longer frames its data with the time and the step number
// the index found there (the word before its data block and the one after it, read again here for the
// reference step's record, the first and the last one of the read: the last is read after all of the
// read's data, so it shows a file written anew with other times or another layout even where the
// modification time tells nothing). A file renamed over the path is no change: the open file is read
// to the end as it was opened.
void ThrowIfChanged(kvd::KvdFile& file, RecordsRead records = {});

// For a reader that opens the path a second time (the plug-in under kvd animate): throws ReadFailure
// ("changed while it was read") when the path no longer names the file this one opened.
void ThrowIfReplaced(const kvd::KvdFile& file);

// Throws the ReadFailure of a change of the file that a reader saw itself: at offset, where the open
// found expected, found.
[[noreturn]] void ThrowChanged(const kvd::KvdFile& file, std::uint64_t offset, std::string expected, std::string found);

}  // namespace kvdtool
