// The host's records of some of its bodies over a run of simulations, as the data sets and the modal
// queries answer them, read from those bodies' own bytes of each step: what one body's history, or a
// slice of every body's, costs is its bytes, not the file's.
#pragma once

#include <cstddef>
#include <span>
#include <unordered_map>
#include <vector>

#include "file/KvdFile.h"
#include "records/BodyReads.h"
#include "records/HostBodies.h"
#include "rxOrientation.h"

namespace kvd {

// One simulation as the host receives it for the bodies asked for.
struct SimulationRecords {
    std::size_t index = 0;  // simulation index; it shows index entry index + 1
    float time = 0.0f;      // the simulation's sync value
    // Whether the rigid-part and flexible-part data sets read true. Both are false when no step has
    // the simulation's time; the bodies then have no records.
    bool rigidRead = false;
    bool flexibleRead = false;
    bool found = false;
    std::span<const rxOrientation> records;  // per body asked for, when found
    // Per body asked for: for a flexible body, what the modal queries answer for its id; else null.
    std::span<const MemberValues* const> modes;
};

class HostHistory {
public:
    // Shares the file read-only with any other reader (see BodyReads); owns only its buffers.
    explicit HostHistory(KvdFile& file);

    // Simulations [first, first + count) of bodies into out, resized to count. A simulation's step is
    // looked up by its time, as the data sets look it up. Records and modes stay valid until the next
    // Read.
    void Read(std::span<const HostBody> bodies, std::size_t first, std::size_t count,
              std::vector<SimulationRecords>& out);

private:
    KvdFile& file;
    BodyReads reads;
    std::vector<HostBody> sources;        // the bodies, then the bodies of their modes not among them
    std::vector<std::size_t> modeSource;  // per body: the source of its modes, or kNoBlock
    std::unordered_map<std::size_t, std::size_t> sourceOfBlock;  // a modes block -> the source that reads it
    std::vector<std::size_t> entries;                            // the reference entry, then each found simulation's
    std::vector<std::size_t> placeOf;                            // per simulation: its row in entries, or kNoBlock
    std::vector<MemberValues> values;                            // per row of entries, per source
    std::vector<rxOrientation> records;                          // per found simulation, per body
    std::vector<const MemberValues*> modes;
};

}  // namespace kvd
