// Probe and open: the reader's work as the host starts it.
#include "entry/ReaderEntry.h"

#include "file/KvdFile.h"
#include "model/Contained.h"
#include "model/KvdResult.h"

namespace kvd {

bool ProbeResultFile(const char* fileName) {
    return Contained(false, [fileName] {
        const KvdFile file(fileName != nullptr ? fileName : "", true);
        return file.valid;
    });
}

// A result whose file could not be read for want of memory is not made at all: null, as when the
// host's allocator has no room for the result itself.
rxResult* OpenResultFile(const char* fileName, rxAllocator* allocator) {
    rxObject::Allocator(allocator);
    return Contained<rxResult*>(
        nullptr, [fileName]() -> rxResult* { return new KvdResult(fileName != nullptr ? fileName : ""); });
}

}  // namespace kvd
