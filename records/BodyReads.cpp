// Reading bodies' bytes: neighbouring ranges joined into runs, each run one read call.
#include "records/BodyReads.h"

#include <cstring>

#include "file/FormatFacts.h"
#include "file/MemberDecode.h"

namespace kvd {
namespace {

// Ranges at most this far apart are read in one call: copying the bytes in between costs less than
// another call.
constexpr std::uint64_t kGapBytes = 4096;
// A run's read stays within this many bytes.
constexpr std::uint64_t kRunBytes = 1024 * 1024;

// The runs of the bodies' ranges at the entries, each read with one call and decoded.
struct BodyRuns {
    template <class Words>
    [[gnu::always_inline]] static void Run(KvdFile& file, std::vector<unsigned char>& buffer,
                                           std::span<const HostBody> bodies, std::span<const std::size_t> entries,
                                           std::vector<MemberValues>& values) {
        const FramePlan& plan = file.Plan();
        const std::size_t count = values.size();
        const auto start = [&](std::size_t k) {
            const HostBody& body = bodies[k % bodies.size()];
            return SaturatingAdd(file.timeSteps[entries[k / bodies.size()]].position,
                                 MemberOffset(plan.blocks[body.block], body.member));
        };
        const auto bytes = [&](std::size_t k) { return plan.blocks[bodies[k % bodies.size()].block].memberBytes; };
        for (std::size_t k = 0; k < count;) {
            // The run: ranges in order that ascend with small gaps, within the run's size.
            const std::uint64_t begin = start(k);
            std::uint64_t end = SaturatingAdd(begin, bytes(k));
            std::size_t last = k + 1;
            for (; last < count; ++last) {
                const std::uint64_t next = start(last);
                const std::uint64_t nextEnd = SaturatingAdd(next, bytes(last));
                if (next < end || next - end > kGapBytes || nextEnd - begin > kRunBytes) {
                    break;
                }
                end = nextEnd;
            }
            // A run is one range or ranges within kRunBytes; a member's bytes are bounded by the
            // catalogue, which the file holds.
            const auto span = static_cast<std::size_t>(end - begin);
            if (buffer.size() < span) {
                buffer.resize(span);
            }
            const std::size_t got = file.stream.ReadAt(begin, buffer.data(), span);
            if (got < span) {
                std::memset(buffer.data() + got, 0, span - got);
            }
            for (std::size_t j = k; j < last; ++j) {
                const BlockPlan& block = plan.blocks[bodies[j % bodies.size()].block];
                MemberValues& member = values[j];
                if (member.modalIndices != block.modalIndices) {
                    member.modalIndices = block.modalIndices;
                }
                member.modalValues.resize(block.modalIndices.size());
                DecodeMembers<Words>(buffer.data() + (start(j) - begin), 1, block, &member);
            }
            k = last;
        }
    }
};

}  // namespace

BodyReads::BodyReads(KvdFile& kvdFile) : file(kvdFile) {}

void BodyReads::Read(std::span<const HostBody> bodies, std::span<const std::size_t> entries,
                     std::vector<MemberValues>& values) {
    values.resize(bodies.size() * entries.size());
    LoopFor<BodyRuns, KvdFile&, std::vector<unsigned char>&, std::span<const HostBody>, std::span<const std::size_t>,
            std::vector<MemberValues>&>(WordPathOf(file.stream.swapBytes))(file, buffer, bodies, entries, values);
}

}  // namespace kvd
