// Probe and open: the reader's work as the host starts it.
#include "entry/ReaderEntry.h"

#include "file/KvdFile.h"
#include "model/KvdResult.h"

namespace kvd {

bool ProbeResultFile(const char* fileName) {
    const KvdFile file(fileName != nullptr ? fileName : "", true);
    return file.valid;
}

rxResult* OpenResultFile(const char* fileName, rxAllocator* allocator) {
    rxObject::Allocator(allocator);
    return new KvdResult(fileName != nullptr ? fileName : "");
}

}  // namespace kvd
