// The reader's own open of the file the plug-in reads, against which each simulation the host received is
// checked before it is shown: the plug-in reads bytes past a shrunken end as 0.0, as the host is promised,
// and no values made of them are shown. Each check throws ReadFailure (contents/ReadFailure.h) when the
// file changed.
#pragma once

#include <cstddef>

#include "contents/WalkDocument.h"
#include "file/KvdFile.h"

namespace kvdtool {

class HostReads {
public:
    explicit HostReads(kvd::KvdFile& file) : file(file) {}

    // After the plug-in's probe and open, with the simulations it offers: the path still names the file
    // opened here, unchanged, and the plug-in found the steps the reader's open did, so it opened the same.
    void Opened(std::size_t simulations) const;
    // After the plug-in refused to open the file: it refused what the reader's open read, unless that changed.
    void Refused() const;
    // After the host's reads of a simulation: it has the time the reader's open found, the steps its data
    // sets read are as that open found them, and the file is unchanged. They read the step of its time, and
    // the reference step the first time, which the reader's cache keeps from then on.
    void Read(const SimulationWalk& walk);

private:
    kvd::KvdFile& file;
    bool referenceRead = false;
};

}  // namespace kvdtool
