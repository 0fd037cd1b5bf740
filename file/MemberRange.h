// One member of a decoded block, read step by step: only that member's bytes of each data block,
// decoded with the frame reader's own rule, so a body's history costs its bytes, not the file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "file/KvdFile.h"

namespace kvd {

class MemberRange {
public:
    // member is the place of the member in catalogue block block, which the file's plan decodes;
    // otherwise every read answers false.
    MemberRange(KvdFile& file, std::size_t block, std::size_t member);

    // The member's values at each of the index entries, into out (as long as entries), exactly as
    // ReadFrame decodes them: bytes the file does not hold read as 0.0. Entries that ascend with their
    // member bytes close together share one read call; others take one each. False, filling nothing,
    // when the block is not decoded or an entry is not in the index.
    bool Read(std::span<const std::size_t> entries, std::span<MemberValues> out);
    bool Read(std::size_t entry, MemberValues& out) { return Read({&entry, 1}, {&out, 1}); }

    // Where the member's bytes start in a step's data block, and how many there are.
    std::uint64_t Offset() const { return offset; }
    std::uint64_t Bytes() const { return plan.memberBytes; }

private:
    std::uint64_t Start(std::size_t entry) const;
    std::size_t RunLength(std::span<const std::size_t> entries) const;
    template <bool Swap>
    void DecodeRun(std::span<const std::size_t> entries, std::span<MemberValues> out);

    KvdFile& file;
    const BlockPlan& plan;
    std::uint64_t offset = 0;
    std::vector<unsigned char> buffer;
};

}  // namespace kvd
