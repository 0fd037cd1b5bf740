// Reading bodies' bytes: each body's range at each entry, read in runs (records/RangeRuns.h) and decoded.
#include "records/BodyReads.h"

#include "file/FormatFacts.h"
#include "file/MemberDecode.h"
#include "records/RangeRuns.h"

namespace kvd {
namespace {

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
        // Inlined, so that the decoding of the words is compiled for this loop's way of reading them.
        const auto decode = [&](std::size_t j, const unsigned char* at) __attribute__((always_inline)) {
            const BlockPlan& block = plan.blocks[bodies[j % bodies.size()].block];
            MemberValues& member = values[j];
            if (member.modalIndices != block.modalIndices) {
                member.modalIndices = block.modalIndices;
            }
            member.modalValues.resize(block.modalIndices.size());
            DecodeMembers<Words>(at, 1, block, &member);
        };
        ReadRuns(file.stream, buffer, count, start, bytes, decode);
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
