// One body's motion at a time, as a caller that asks for body after body reads it (the Python module's
// motion()). A body's history costs a read call per step for a few bytes, and what one call costs hardly
// grows with the bytes it fetches, so when the calls walk over neighbouring bodies (in order, in reverse,
// by a stride), the bodies whose bytes lie in the same span of each step as the one asked for are read in
// the same calls and held until they are asked for. Only one such group is held, within a byte bound, and
// each held body is handed out once, so what is held never grows with the calls; a call that is no
// neighbour of the one before reads its body alone, as a single read always did, and after a group that
// was mostly not asked for, a group is read only after more calls in a row within it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "contents/BodyList.h"
#include "contents/MotionArrays.h"
#include "file/KvdFile.h"

namespace kvdtool {

// The span of a step's data whose bodies form a group (counted from the data block's first byte, whatever
// blocks they are members of): about what a read call fetches for the cost of a few bytes.
inline constexpr std::uint64_t kNeighbourSpanBytes = 4096;
// What a group's values may hold at most; a span whose bodies hold more is cut into groups that do not.
inline constexpr std::uint64_t kNeighbourHeldBytes = 64ull * 1024 * 1024;

class MotionNeighbours {
public:
    // Takes the file and the list as they are; reads go through the file's stream. One caller at a time:
    // the Python module holds its file's lock around every call.
    MotionNeighbours(kvd::KvdFile& file, const BodyList& bodies);

    // The motion of body (a place in the list) into out, exactly as ReadHostMotion writes it, or with
    // absolute ReadAbsoluteMotion (the modes and parameters as out asks for them): from what is held when
    // it holds the body and the file shows no change since it was read (ThrowIfChanged; after a change
    // what is held is dropped and the body read afresh), else read, with its group's other bodies when
    // the call before asked for one of them. Throws ReadFailure as those reads do.
    void Read(std::size_t body, bool absolute, const MotionArrays& out);

    // The bodies whose values are held, and the bytes those values take.
    std::size_t HeldBodies() const { return held.size(); }
    std::uint64_t HeldBytes() const;
    // The bodies read together with body (places in the list, in the order of their bytes; body among them).
    std::span<const std::size_t> Group(std::size_t body) const { return groups[groupOf[body]]; }

private:
    // A body's values in one buffer, left uninitialised until the read writes them (each page is first
    // touched by the worker that fills it): translation and rotation rows of 3, the parameters' rows of 4
    // (absolute only) and the modes' rows (flexible bodies only).
    struct Held {
        std::size_t body = 0;
        std::unique_ptr<float[]> values;
        std::size_t count = 0;
        bool parameters = false;
        std::size_t modeCount = 0;
        bool modes = false;
    };
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    // Whether held has what out asks for, and then its values copied into out.
    bool HandOut(const Held& values, const MotionArrays& out) const;
    void ReadGroup(std::size_t body, bool absolute, const MotionArrays& out);

    kvd::KvdFile& file;
    const BodyList& bodies;
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> groupOf;  // per body
    std::vector<Held> held;
    bool heldAbsolute = false;
    // Drops what is held, and learns from how much of it was asked for how many calls in a row within a group
    // the next group read waits for: a walk asks for most of a group, calls in no order for little of it.
    void Drop();

    // The body and kind of the call before, and how many calls in a row, each for another body, asked for
    // bodies of its group (a walk on from the group before counts as one).
    std::size_t lastBody = kNone;
    bool lastAbsolute = false;
    bool lastHeld = false;  // whether it was handed out what was held
    std::size_t streak = 0;
    std::vector<std::size_t> asked;  // the bodies of those calls, which a group read leaves out
    std::size_t needed = 1;
    // Of the bodies the latest group read held, how many were handed out.
    std::size_t heldRead = 0;
    std::size_t handedOut = 0;
};

}  // namespace kvdtool
