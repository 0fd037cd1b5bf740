// The member reader: positioned reads of one member's bytes, runs of close steps in one read.
#include "file/MemberRange.h"

#include <algorithm>
#include <cstring>

#include "file/FormatFacts.h"
#include "file/MemberDecode.h"

namespace kvd {
namespace {

// Steps whose member bytes lie at most this far apart are read in one call: copying the bytes in
// between costs less than another call.
constexpr std::uint64_t kGapBytes = 4096;
// A run's read stays within this many bytes.
constexpr std::uint64_t kRunBytes = 1024 * 1024;

}  // namespace

MemberRange::MemberRange(KvdFile& kvdFile, std::size_t block, std::size_t member)
    : file(kvdFile),
      plan(kvdFile.Plan().blocks.at(block)),
      offset(MemberOffset(plan, member)) {}

std::uint64_t MemberRange::Start(std::size_t entry) const {
    return SaturatingAdd(file.timeSteps[entry].position, offset);
}

// How many of the entries, from the first, one read covers.
std::size_t MemberRange::RunLength(std::span<const std::size_t> entries) const {
    const std::uint64_t begin = Start(entries[0]);
    std::uint64_t end = SaturatingAdd(begin, plan.memberBytes);
    std::size_t count = 1;
    for (; count < entries.size(); ++count) {
        const std::uint64_t next = Start(entries[count]);
        const std::uint64_t nextEnd = SaturatingAdd(next, plan.memberBytes);
        if (next < end || next - end > kGapBytes || nextEnd - begin > kRunBytes) {
            break;
        }
        end = nextEnd;
    }
    return count;
}

template <bool Swap>
void MemberRange::DecodeRun(std::span<const std::size_t> entries, std::span<MemberValues> out) {
    const auto memberBytes = static_cast<std::size_t>(plan.memberBytes);
    for (std::size_t k = 0; k < entries.size();) {
        const std::size_t count = RunLength(entries.subspan(k));
        const std::uint64_t begin = Start(entries[k]);
        const auto span = static_cast<std::size_t>(Start(entries[k + count - 1]) - begin) + memberBytes;
        if (buffer.size() < span) {
            buffer.resize(span);
        }
        const std::size_t got = file.stream.ReadAt(begin, buffer.data(), span);
        // A member of no components has no bytes, and its buffer may still be unallocated.
        if (got < span) {
            std::memset(buffer.data() + got, 0, span - got);
        }
        for (std::size_t j = k; j < k + count; ++j) {
            MemberValues& member = out[j];
            if (member.modalIndices != plan.modalIndices) {
                member.modalIndices = plan.modalIndices;
            }
            member.modalValues.resize(plan.modalIndices.size());
            DecodeMembers<Swap>(buffer.data() + (Start(entries[j]) - begin), 1, plan, &member);
        }
        k += count;
    }
}

bool MemberRange::Read(std::span<const std::size_t> entries, std::span<MemberValues> out) {
    if (plan.kind != BlockPlan::Decoded || out.size() < entries.size() ||
        std::any_of(entries.begin(), entries.end(), [this](std::size_t e) { return e >= file.timeSteps.size(); })) {
        return false;
    }
    if (file.stream.swapBytes) {
        DecodeRun<true>(entries, out);
    } else {
        DecodeRun<false>(entries, out);
    }
    return true;
}

}  // namespace kvd
