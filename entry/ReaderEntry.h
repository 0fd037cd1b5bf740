// The reader's two entry points that the host reaches through the function table.
#pragma once

class rxAllocator;
class rxResult;

namespace kvd {

// True when the file's header is that of a result file, in either byte order.
bool ProbeResultFile(const char* fileName);

// A result over the file, whether or not it could be read; null only when allocation fails.
rxResult* OpenResultFile(const char* fileName, rxAllocator* allocator);

}  // namespace kvd
