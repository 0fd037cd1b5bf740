// Groups of neighbouring bodies: made once from where each body's bytes lie in a step, read together when
// the calls walk over a group, and held until each body is asked for.
#include "contents/MotionNeighbours.h"

#include <algorithm>
#include <map>
#include <utility>

#include "contents/HostValues.h"
#include "contents/ReadFailure.h"

namespace kvdtool {
namespace {

void Copy(const std::vector<float>& from, float* to) { std::copy(from.begin(), from.end(), to); }

}  // namespace

MotionNeighbours::MotionNeighbours(kvd::KvdFile& kvdFile, const BodyList& list)
    : file(kvdFile), bodies(list), groupOf(list.Size(), kNone) {
    if (bodies.Size() == 0) {
        return;
    }
    const kvd::FramePlan& plan = file.Plan();
    const std::uint64_t rows = SimulationCount(file);
    // The bodies of each span of each block, in the list's order; then each span cut where its values would
    // hold more than the bound, a body at least a group.
    std::map<std::pair<std::size_t, std::uint64_t>, std::vector<std::size_t>> spans;
    for (std::size_t b = 0; b < bodies.Size(); ++b) {
        const kvd::HostBody& body = bodies.At(b);
        const std::uint64_t offset = kvd::MemberOffset(plan.blocks[body.block], body.member);
        spans[{body.block, offset / kNeighbourSpanBytes}].push_back(b);
    }
    for (const auto& span : spans) {
        std::uint64_t bytes = 0;
        groups.emplace_back();
        for (const std::size_t b : span.second) {
            const kvd::HostBody& body = bodies.At(b);
            const std::uint64_t modes = std::max(HostModeNumbers(plan, body).size(), OwnModeNumbers(plan, body).size());
            const std::uint64_t own = kvd::SaturatingMultiply(rows, (3 + 3 + 4 + modes) * sizeof(float));
            if (!groups.back().empty() && kvd::SaturatingAdd(bytes, own) > kNeighbourHeldBytes) {
                groups.emplace_back();
                bytes = 0;
            }
            groups.back().push_back(b);
            groupOf[b] = groups.size() - 1;
            bytes = kvd::SaturatingAdd(bytes, own);
        }
    }
}

std::uint64_t MotionNeighbours::HeldBytes() const {
    std::uint64_t bytes = 0;
    for (const Held& values : held) {
        bytes += (values.translation.size() + values.rotation.size() + values.parameters.size() + values.modes.size()) *
                 sizeof(float);
    }
    return bytes;
}

bool MotionNeighbours::HandOut(const Held& values, const MotionArrays& out) const {
    const std::size_t rows = SimulationCount(file);
    if ((out.parameters != nullptr && values.parameters.size() != 4 * rows) ||
        (out.modes != nullptr && (values.modeCount != out.modeCount || values.modes.size() != rows * out.modeCount))) {
        return false;
    }
    Copy(values.translation, out.translation);
    Copy(values.rotation, out.rotation);
    if (out.parameters != nullptr) {
        Copy(values.parameters, out.parameters);
    }
    if (out.modes != nullptr) {
        Copy(values.modes, out.modes);
    }
    return true;
}

// A group read costs about as many single reads as the group holds bodies.
constexpr std::size_t kMostCallsInARow = 16;

void MotionNeighbours::Drop() {
    if (heldRead > 0) {
        needed = 2 * handedOut >= heldRead ? 1 : std::min(2 * needed, kMostCallsInARow);
    }
    held.clear();
    heldRead = 0;
    handedOut = 0;
}

void MotionNeighbours::Read(std::size_t body, bool absolute, const MotionArrays& out) {
    const std::size_t group = groupOf[body];
    if (lastBody == kNone || absolute != lastAbsolute || groupOf[lastBody] != group) {
        streak = 0;
    } else if (body != lastBody) {
        ++streak;
    }
    lastBody = body;
    lastAbsolute = absolute;
    if (absolute == heldAbsolute) {
        const auto found = std::find_if(held.begin(), held.end(), [body](const Held& values) { return values.body == body; });
        if (found != held.end()) {
            // Values read before the file changed are no answer now: the read afresh shows the change.
            bool unchanged = true;
            try {
                ThrowIfChanged(file, {1, file.timeSteps.size(), true});
            } catch (const ReadFailure&) {
                unchanged = false;
            }
            if (unchanged && HandOut(*found, out)) {
                held.erase(found);
                ++handedOut;
                return;
            }
            if (!unchanged) {
                Drop();
            }
        }
    }
    if (streak >= needed && groups[group].size() > 1) {
        ReadGroup(body, absolute, out);
        return;
    }
    if (absolute) {
        ReadAbsoluteMotion(file, bodies.At(body), out);
    } else {
        ReadHostMotion(file, bodies.At(body), out);
    }
}

void MotionNeighbours::ReadGroup(std::size_t body, bool absolute, const MotionArrays& out) {
    // What was held goes first, so that no more than a group is held while it is read.
    Drop();
    heldAbsolute = absolute;
    const kvd::FramePlan& plan = file.Plan();
    const std::size_t rows = SimulationCount(file);
    const std::span<const std::size_t> members = groups[groupOf[body]];
    std::vector<kvd::HostBody> read;
    std::vector<MotionArrays> into;
    held.reserve(members.size() - 1);
    read.reserve(members.size());
    into.reserve(members.size());
    for (const std::size_t b : members) {
        const kvd::HostBody& host = bodies.At(b);
        read.push_back(host);
        if (b == body) {
            into.push_back(out);
            continue;
        }
        Held& values = held.emplace_back();
        values.body = b;
        values.translation.resize(3 * rows);
        values.rotation.resize(3 * rows);
        if (absolute) {
            values.parameters.resize(4 * rows);
        }
        if (host.flexible) {
            values.modeCount = (absolute ? OwnModeNumbers(plan, host) : HostModeNumbers(plan, host)).size();
            values.modes.resize(rows * values.modeCount);
        }
        into.push_back(MotionArrays{values.translation.data(), values.rotation.data(),
                                    absolute ? values.parameters.data() : nullptr,
                                    host.flexible ? values.modes.data() : nullptr, values.modeCount});
    }
    try {
        if (absolute) {
            ReadAbsoluteMotions(file, read, into);
        } else {
            ReadHostMotions(file, read, into);
        }
    } catch (...) {
        held.clear();
        throw;
    }
    heldRead = held.size();
}

}  // namespace kvdtool
