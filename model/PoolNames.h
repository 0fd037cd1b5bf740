// The host's pool names; the reader offers and matches the first two.
#pragma once

#include <array>

namespace kvd {

// clang-format off
inline constexpr std::array<const char*, 40> PoolNames = {
    "Rigid Parts",          "Flexible Parts",       "Flex/%d Node Pool",     "Flex/%d Part Pool",
    "Flex/%d Element Pool", "Markers",              "Rigid LPRF Markers",    "Flex LPRF Markers",
    "Cylinder Nodes",       "Cylinders",            "Cylinder Elements",     "Box Nodes",
    "Boxes",                "Box Elements",         "Spring Damper Nodes",   "Spring Dampers",
    "Spring Damper Elements", "Spring Damper Markers", "Surface Nodes",     "Surfaces",
    "Surface Elements",     "Curve Nodes",          "Curves",                "Curve Elements",
    "Outline Nodes",        "Outlines",             "Outline Elements",      "Outline Markers",
    "Ellipsoid Nodes",      "Ellipsoids",           "Ellipsoid Elements",    "Tire Nodes",
    "Tires",                "Tire Elements",        "Tube Nodes",            "Tubes",
    "Tube Elements",        "LeafSpring Nodes",     "LeafSprings",           "LeafSpring Elements",
};
// clang-format on

inline constexpr const char* kRigidPartsPool = PoolNames[0];
// Taken from the table by position, so reordering its first two entries would silently swap or
// change the pools that KvdTransientSubcase::ReadDataTypes adds as attributes to its displacement
// type. The table keeps its fixed size of 40 even if an entry is dropped, and the place left at
// the end would then be a null pointer rather than a compile error.
inline constexpr const char* kFlexiblePartsPool = PoolNames[1];

}  // namespace kvd
