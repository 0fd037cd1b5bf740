// What the parts of a parallel command hold in memory, estimated from the counts that size them, so
// the number of workers can keep what they hold together within a share of what is held anyway.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/KvdFile.h"

namespace kvdtool {

// What the open file holds for every worker to share: catalogue, plan and index.
std::uint64_t SharedBytes(const kvd::KvdFile& file);
// What one decoded frame of the file holds.
std::uint64_t FrameBytesHeld(const kvd::KvdFile& file);
// What the host values of rows body records hold, with modalValues modal values among them all.
std::uint64_t RecordBytesHeld(std::uint64_t rows, std::uint64_t modalValues);
// What a read of rows body values into arrays holds (contents/MotionArrays.h), with modalValues modal
// values among them all: the members decoded and the poses or records made of them.
std::uint64_t BodyReadBytesHeld(std::uint64_t rows, std::uint64_t modalValues);

// The workers of a command: as asked (0: the processors kvd may run on), never more than the
// processors, nor than there are pieces of work, nor than keep what workers beyond the first hold
// (workerBytes each) within a quarter of the shared bytes or kWorkerBudget, whichever is more.
inline constexpr std::uint64_t kWorkerBudget = 8ull * 1024 * 1024;
unsigned Workers(unsigned asked, std::size_t pieces, std::uint64_t sharedBytes, std::uint64_t workerBytes);

}  // namespace kvdtool
