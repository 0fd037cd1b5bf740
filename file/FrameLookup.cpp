// Finding a time step's frame by its exact time or by its place in the index.
#include "file/KvdFile.h"

namespace kvd {

std::size_t KvdFile::EntryAtTime(float time) const { return times.EntryAtTime(time); }

const FrameRecord* KvdFile::FrameAtTime(float time) {
    const std::size_t entry = EntryAtTime(time);
    return entry < timeSteps.size() ? ReadFrame(timeSteps[entry]) : nullptr;
}

const FrameRecord* KvdFile::FrameAtIndex(std::uint64_t index) {
    return index < timeSteps.size() ? ReadFrame(timeSteps[index]) : nullptr;
}

}  // namespace kvd
