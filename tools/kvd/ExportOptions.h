// What kvd export was asked for: the file, the form, the bodies or the marker forces, and the times.
#pragma once

#include <numbers>
#include <optional>
#include <string>

#include "tools/kvd/BodyChoice.h"

namespace kvdtool {

// The simulations whose own time lies within [from, to], each bound rounded to the nearest float as the
// file's times are; an absent bound holds every time, so without bounds a NaN time is in range too.
struct TimeRange {
    std::optional<float> from;
    std::optional<float> to;

    bool Holds(float time) const { return (!from || time >= *from) && (!to || time <= *to); }
};

struct ExportOptions {
    std::string path;
    std::string format;  // csv, json or netcdf; empty: the output's name chooses (tools/kvd/ExportFormat.h)
    bool json = false;   // --json, the same as --format json
    BodyChoice bodies;
    bool degrees = false;
    bool forces = false;
    bool modes = false;     // the modal table instead of the poses
    bool absolute = false;  // the file's own poses instead of the host's motion
    bool angles = false;    // with absolute: z-x-z angles instead of the Euler parameters
    std::string block;      // a block's values instead of the bodies: its name or catalogue index
    std::string fromText;
    std::string toText;
    TimeRange range;
    std::string out;
    unsigned threads = 0;  // 0: the processors kvd may run on
    int deflate = 0;       // netCDF: the deflate level of every chunk, 0 none

    bool Json() const { return json || format == "json"; }
    // An angle as written: the float nearest to its value in degrees when they are asked for.
    float Angle(float radians) const {
        return degrees ? static_cast<float>(static_cast<double>(radians) * (180.0 / std::numbers::pi)) : radians;
    }
};

}  // namespace kvdtool
