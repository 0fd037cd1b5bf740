// The file's own poses of the host's bodies over a run of simulations: each body's position and Euler
// parameters as the frame reader decodes them at the step the simulation shows, with the z-x-z angles of
// that orientation, read from those bodies' own bytes of each step. Where the host's motion is a body's
// pose against its pose at the reference step, these are the poses themselves.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "file/FrameRecord.h"
#include "file/KvdFile.h"
#include "records/BodyReads.h"
#include "records/HostBodies.h"

namespace kvdtool {

struct AbsolutePose {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float parameters[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // e0 e1 e2 e3, e0 the scalar part
    float angles[3] = {0.0f, 0.0f, 0.0f};             // z-x-z, radians
};

// The pose of decoded values. The angles are those of the rotation from the world frame, by the rule the
// host's records are made with (math/RelativeDisplacement) against the identity pose at the origin: the
// angles a body at rest in the world frame at the reference step would be handed; 0 where that rule refuses
// the rotation.
AbsolutePose AbsolutePoseOf(const kvd::MemberValues& values);

// One simulation's poses of the bodies asked for.
struct SimulationPoses {
    std::size_t index = 0;  // simulation index; it shows index entry index + 1 (records/SimulationEntry.h)
    float time = 0.0f;      // the simulation's sync value
    bool found = false;     // whether a step has the simulation's time; the spans are empty when not
    std::span<const AbsolutePose> poses;        // per body asked for
    std::span<const kvd::MemberValues> values;  // per body: its own decoded values, modal values included
};

class AbsolutePoses {
public:
    // Shares the file read-only with any other reader (records/BodyReads.h); owns only its buffers.
    explicit AbsolutePoses(kvd::KvdFile& file);

    // Simulations [first, first + count) of bodies into out, resized to count. Poses and values stay valid
    // until the next Read. Throws ReadFailure (contents/ReadFailure.h) when the file changed while it was read.
    void Read(std::span<const kvd::HostBody> bodies, std::size_t first, std::size_t count,
              std::vector<SimulationPoses>& out);

private:
    kvd::KvdFile& file;
    kvd::BodyReads reads;
    std::vector<std::size_t> entries;     // each found simulation's entry
    std::vector<std::size_t> placeOf;     // per simulation: its row in entries, or kNoBlock
    std::vector<kvd::MemberValues> values;  // per row of entries, per body
    std::vector<AbsolutePose> poses;        // the same
};

}  // namespace kvdtool
