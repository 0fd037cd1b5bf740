// A body's values at every simulation, written into arrays of one row per simulation that the caller owns
// (the Python module's NumPy arrays): the host's motion, the file's own poses, every body's motion at once,
// and the marker forces. A simulation no step has the time of is a row of NaN, as is a row of modes the
// modal queries find nothing for.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "contents/BodyList.h"
#include "file/KvdFile.h"
#include "records/HostBodies.h"

namespace kvdtool {

struct MotionArrays {
    float* translation = nullptr;  // rows of 3: the translation against the reference step, or the position
    float* rotation = nullptr;     // rows of 3: z-x-z angles, radians
    float* parameters = nullptr;   // rows of 4: the Euler parameters as decoded (the file's poses only)
    float* modes = nullptr;        // rows of modeCount, or null
    std::size_t modeCount = 0;
};

// The modal values a body's motion carries: for the host's motion, those of its modes source (records/
// HostBodies.h: the first flexible body of its id); for the file's poses, its own. Empty for a rigid part.
const std::vector<std::int64_t>& HostModeNumbers(const kvd::FramePlan& plan, const kvd::HostBody& body);
const std::vector<std::int64_t>& OwnModeNumbers(const kvd::FramePlan& plan, const kvd::HostBody& body);

// The host's records of body at every simulation, from its own bytes of each step (records/HostHistory.h).
void ReadHostMotion(kvd::KvdFile& file, const kvd::HostBody& body, const MotionArrays& out);

// The file's own poses of body at every simulation (AbsolutePoses.h), with its own modal values.
void ReadAbsoluteMotion(kvd::KvdFile& file, const kvd::HostBody& body, const MotionArrays& out);

// Both for several bodies at once, bodies[k] into out[k]: the same values as one body's read gives, with
// the bodies' bytes that lie close together in a step fetched by one read call.
void ReadHostMotions(kvd::KvdFile& file, std::span<const kvd::HostBody> bodies, std::span<const MotionArrays> out);
void ReadAbsoluteMotions(kvd::KvdFile& file, std::span<const kvd::HostBody> bodies, std::span<const MotionArrays> out);

// Some of the host's bodies over a run of simulations: bodies (places in the BodyList, in the order the
// arrays hold them) at simulations [first, first + count). The arrays hold a row per simulation of the
// window, each of bodies.size() values of the variable's width.
struct MotionWindow {
    std::span<const std::size_t> bodies;
    std::size_t first = 0;
    std::size_t count = 0;
};

// The windows' reads run in pieces of simulations on the workers Workers() allows (0 asks for every
// processor), each worker with its buffers for one piece, on the one file's catalogue, plan and index.
// They read only the bodies' own bytes of the steps the simulations show (records/BodyReads.h): for few
// bodies a read per body and step, for many every step's bodies with one read, which is a frame-by-frame
// pass. Each throws ReadFailure (ReadFailure.h) when the file changed while it was read.

// The host's motion of the window: translation and rotation rows of 3 per body (either may be null), and
// per body of sources (places in the list, each its own modes source, ModeSources) its modal values into
// modes[k], rows of HostModeNumbers' count.
void ReadHostWindow(kvd::KvdFile& file, const BodyList& bodies, const MotionWindow& window, float* translation,
                    float* rotation, std::span<const std::size_t> sources, std::span<float* const> modes,
                    unsigned workers = 0);

// The file's own poses of the window (AbsolutePoses.h): positions and z-x-z angles in rows of 3 per body,
// Euler parameters in rows of 4; any may be null.
void ReadAbsoluteWindow(kvd::KvdFile& file, const BodyList& bodies, const MotionWindow& window, float* position,
                        float* orientation, float* parameters, unsigned workers = 0);

// The marker forces and moments of simulations [first, first + count), markers * 3 values each; either may
// be null.
void ReadMarkerWindow(kvd::KvdFile& file, std::size_t first, std::size_t count, float* forces, float* moments);

// The flexible bodies whose modes the modal queries answer, one per flexible id, in the list's order.
std::vector<std::size_t> ModeSources(const BodyList& bodies);

// Every body's host records at every simulation, as the data sets hand them over: translation and rotation
// rows of bodies.Size() * 3 per simulation, and per body of sources (bodies that are their own modes source,
// as ModeSources lists them) its modes into the array of modes at the same place.
void ReadEveryHostMotion(kvd::KvdFile& file, const BodyList& bodies, float* translation, float* rotation,
                         std::span<const std::size_t> sources, std::span<float* const> modes);

// Every component of every member of catalogue block block at every simulation (BlockSeries.h), at the
// step the simulation shows: rows of members * components, as BlockSeries::At lays out one entry. Throws as
// BlockSeries does.
void ReadBlockValues(kvd::KvdFile& file, std::size_t block, float* out);

// The marker forces and moments of every simulation (MarkerForces.h), markers * 3 values each; either may
// be null.
void ReadMarkerForces(kvd::KvdFile& file, float* forces, float* moments);

}  // namespace kvdtool
