// Host bodies' values at index entries, read from those bodies' own bytes of each step and decoded
// with the frame reader's rule, so what a read costs grows with the bodies and steps asked for.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "file/FrameRecord.h"
#include "file/KvdFile.h"
#include "records/HostBodies.h"

namespace kvd {

class BodyReads {
public:
    // Reads through the file's stream with positioned reads and takes the catalogue, plan and index
    // as they are, so readers on several threads may share one file; each owns only its buffer.
    explicit BodyReads(KvdFile& file);

    // values[e * bodies.size() + b] becomes body b's values at entries[e], exactly as the frame reader
    // decodes them; bytes the file does not hold read as 0.0. The bodies' bytes that lie close together,
    // within a step and from one step to the next, are fetched with one read call. Every entry must be
    // in the index and every body a member of a decoded block.
    void Read(std::span<const HostBody> bodies, std::span<const std::size_t> entries, std::vector<MemberValues>& values);

private:
    KvdFile& file;
    std::vector<unsigned char> buffer;
};

}  // namespace kvd
