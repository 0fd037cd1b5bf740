// Which index entry simulation i shows. The host asks for a simulation's values at its time (its sync
// value), and the data sets look that time up: the lowest entry after the reference step with exactly that
// time, which is entry i + 1 unless an earlier entry has the same time, and none for a NaN time. Every
// reader of a simulation's values, the host's motion, the file's own poses and the marker forces alike,
// takes its step from here.
#pragma once

#include <cstddef>

#include "file/KvdFile.h"

namespace kvd {

// The entry simulation shows, or the size of the index when no entry has its time.
inline std::size_t SimulationEntry(const KvdFile& file, std::size_t simulation) {
    return file.EntryAtTime(file.timeSteps[simulation + 1].time);
}

}  // namespace kvd
