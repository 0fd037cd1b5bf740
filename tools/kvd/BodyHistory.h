// The host's values of the bodies with one id, simulation after simulation, read from those bodies'
// own bytes of each step instead of whole frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "file/KvdFile.h"
#include "file/MemberRange.h"
#include "tools/kvd/HostValues.h"

namespace kvdtool {

class BodyHistory {
public:
    // The bodies the host receives records for under id: the members of the first rigid-part block
    // with it, then the flexible bodies known by it, in catalogue order.
    BodyHistory(kvd::KvdFile& file, std::int32_t id);

    // Simulations [first, first + count) into out, each as ReadSimulation gives it with only the
    // bodies of the id kept.
    void Read(std::size_t first, std::size_t count, std::vector<SimulationValues>& out);

    // How many simulations one Read should span so that it holds about as many records as it holds
    // for a single body: memory stays flat in the number of bodies sharing the id, too.
    std::size_t SimulationsPerRead() const;

private:
    struct Source {
        bool flexible = false;
        kvd::MemberRange range;
        kvd::MemberValues reference;
        std::vector<kvd::MemberValues> current;
    };

    kvd::KvdFile& file;
    std::int32_t id;
    bool rigidBlock = false;  // whether the rigid-part data set has a block to answer from
    bool decodedBlock = false;
    std::vector<Source> sources;    // rigid members first, then flexible bodies
    std::size_t firstFlexible = 0;  // the source that answers the modal queries
    std::vector<std::size_t> entries;
    std::vector<std::size_t> placeOf;  // per simulation of a read: its entry's place in entries, or npos
};

}  // namespace kvdtool
