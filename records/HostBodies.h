// Which bodies the host receives records for and how the reader treats each block, answered from the
// file's plan: the one place the data sets' rules are asked by the tools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/FramePlan.h"

namespace kvd {

// How the reader treats a catalogue block.
enum class BlockRole : std::uint8_t {
    RigidParts,    // decoded, of the rigid-part type (only the first such block reaches the host)
    FlexibleBody,  // decoded, of a flexible-body type
    DecodedOnly,   // decoded, of neither
    MarkerForce,   // the one "Marker Force" block that is read
    PassedOver,    // never decoded: every other block, earlier "Marker Force" blocks included
};
BlockRole RoleOf(const FramePlan& plan, std::size_t block);

// A body the host receives records for: member member of catalogue block block.
struct HostBody {
    bool flexible = false;
    std::int32_t id = 0;
    std::size_t block = 0;
    std::size_t member = 0;
};

// The host's bodies in the order the data sets hand them over: the members of the first rigid-part
// block, then the first member of every flexible-body block that has members, in catalogue order.
std::size_t HostBodyCount(const FramePlan& plan);
HostBody HostBodyAt(const FramePlan& plan, std::size_t k);

// The catalogue block whose first member's modes the modal queries answer for id, or kNoBlock: the
// first flexible-body block whose first member has the id.
std::size_t ModesBlock(const FramePlan& plan, std::int32_t id);

// The body whose modal values the modal queries answer for body: the first member of the block ModesBlock
// finds for its id, which is body itself unless an earlier flexible body has the id. A rigid part has no
// modes: its source's block is kNoBlock.
inline HostBody ModesSource(const FramePlan& plan, const HostBody& body) {
    return HostBody{true, body.id, body.flexible ? ModesBlock(plan, body.id) : kNoBlock, 0};
}

}  // namespace kvd
