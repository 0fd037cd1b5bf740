// Groups of neighbouring bodies: made once from where each body's bytes lie in a step, read together when
// the calls walk over a group, and held until each body is asked for.
#include "contents/MotionNeighbours.h"

#include <algorithm>
#include <map>

#include "contents/HostValues.h"
#include "contents/ReadFailure.h"

namespace kvdtool {
namespace {

void Copy(const float* from, std::size_t count, float* to) { std::copy(from, from + count, to); }

}  // namespace

MotionNeighbours::MotionNeighbours(kvd::KvdFile& kvdFile, const BodyList& list)
    : file(kvdFile), bodies(list), groupOf(list.Size(), kNone) {
    if (bodies.Size() == 0) {
        return;
    }
    const kvd::FramePlan& plan = file.Plan();
    const std::uint64_t rows = SimulationCount(file);
    // The bodies of each span, in the order of their bytes; then each span cut where its values would hold
    // more than the bound, a body at least a group.
    std::map<std::uint64_t, std::vector<std::size_t>> spans;
    const auto offset = [&](std::size_t b) {
        return kvd::MemberOffset(plan.blocks[bodies.At(b).block], bodies.At(b).member);
    };
    for (std::size_t b = 0; b < bodies.Size(); ++b) {
        spans[offset(b) / kNeighbourSpanBytes].push_back(b);
    }
    for (auto& span : spans) {
        std::stable_sort(span.second.begin(), span.second.end(),
                         [&](std::size_t a, std::size_t b) { return offset(a) < offset(b); });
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
        bytes += values.count * sizeof(float);
    }
    return bytes;
}

bool MotionNeighbours::HandOut(const Held& values, const MotionArrays& out) const {
    const std::size_t rows = SimulationCount(file);
    if ((out.parameters != nullptr && !values.parameters) ||
        (out.modes != nullptr && (!values.modes || values.modeCount != out.modeCount))) {
        return false;
    }
    const float* at = values.values.get();
    Copy(at, 3 * rows, out.translation);
    Copy(at + 3 * rows, 3 * rows, out.rotation);
    at += 6 * rows;
    if (values.parameters) {
        if (out.parameters != nullptr) {
            Copy(at, 4 * rows, out.parameters);
        }
        at += 4 * rows;
    }
    if (out.modes != nullptr) {
        Copy(at, rows * out.modeCount, out.modes);
    }
    return true;
}

// A group read costs about what reading an eighth of its bodies one by one does (the decoding of each
// body's values, not the read calls, is most of a read), so a group of which fewer were asked for was not
// worth its read; after each such group the next waits for twice as many calls in a row, up to this many.
constexpr std::size_t kWorthPart = 8;
constexpr std::size_t kMostCallsInARow = 16;

void MotionNeighbours::Drop() {
    if (heldRead > 0) {
        needed = kWorthPart * handedOut >= heldRead ? 1 : std::min(2 * needed, kMostCallsInARow);
    }
    held.clear();
    heldRead = 0;
    handedOut = 0;
}

void MotionNeighbours::Read(std::size_t body, bool absolute, const MotionArrays& out) {
    const std::size_t group = groupOf[body];
    const bool sameKind = lastBody != kNone && absolute == lastAbsolute;
    if (sameKind && groupOf[lastBody] == group) {
        streak += body != lastBody ? 1 : 0;
    } else {
        // A walk that was handed out the group before goes on into the next one, either way, at once.
        const bool next = sameKind && lastHeld && (groupOf[lastBody] + 1 == group || group + 1 == groupOf[lastBody]);
        streak = next && needed == 1 ? 1 : 0;
        asked.clear();
    }
    lastHeld = false;
    if (std::find(asked.begin(), asked.end(), body) == asked.end()) {
        asked.push_back(body);
    }
    lastBody = body;
    lastAbsolute = absolute;
    if (absolute == heldAbsolute) {
        const auto found =
            std::find_if(held.begin(), held.end(), [body](const Held& values) { return values.body == body; });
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
                lastHeld = true;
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
        if (b == body) {
            read.push_back(host);
            into.push_back(out);
            continue;
        }
        if (std::find(asked.begin(), asked.end(), b) != asked.end()) {
            continue;
        }
        read.push_back(host);
        Held& values = held.emplace_back();
        values.body = b;
        values.parameters = absolute;
        values.modes = host.flexible;
        if (host.flexible) {
            values.modeCount = (absolute ? OwnModeNumbers(plan, host) : HostModeNumbers(plan, host)).size();
        }
        values.count = rows * (6 + (absolute ? 4 : 0) + values.modeCount);
        values.values = std::make_unique_for_overwrite<float[]>(values.count);
        float* at = values.values.get();
        into.push_back(MotionArrays{at, at + 3 * rows, absolute ? at + 6 * rows : nullptr,
                                    host.flexible ? at + (absolute ? 10 : 6) * rows : nullptr, values.modeCount});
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
