// Some bodies' motion as the host receives it, over every simulation, as curves: the translation, the
// z-x-z angles made continuous, and a flexible body's modal coordinates by mode number, each a series of
// runs broken where the body has no record (contents/TimeSeries.h), from one pass over the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "contents/TimeSeries.h"
#include "file/KvdFile.h"
#include "records/HostBodies.h"

namespace kvdtool {

// What the values are multiplied by (the times too), and whether the angles keep their full turns.
struct CurveScales {
    double length = 1.0;
    double time = 1.0;
    bool degrees = false;  // the angles in degrees, else in radians
    bool unwrap = true;    // a step of more than half a turn is taken as a wrap, and the turn removed
};

struct BodyCurves {
    kvd::HostBody body;
    std::vector<Series> series;            // x, y, z, then the angles a1 (z), a2 (x), a3 (z)
    std::map<std::int64_t, Series> modes;  // a flexible body's, by mode number; a mode a simulation lacks breaks
};

// The curves of each body, in the order given. progress, when set, is told how many of how many
// simulations were read. Throws ReadFailure (contents/ReadFailure.h) when the file changed while it was read.
std::vector<BodyCurves> ReadBodyCurves(kvd::KvdFile& file, std::span<const kvd::HostBody> bodies,
                                       const CurveScales& scales,
                                       const std::function<void(std::size_t read, std::size_t simulations)>& progress);

}  // namespace kvdtool
