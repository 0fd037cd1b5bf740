// The decoded values of one time step.
#pragma once

#include <cstdint>
#include <vector>

#include "file/EntityRecord.h"

namespace kvd {

struct Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct MemberValues {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float e0 = 0.0f;  // Euler parameters, e0 the scalar part; all zero when the block has none
    float e1 = 0.0f;
    float e2 = 0.0f;
    float e3 = 0.0f;
    std::vector<float> modalValues;          // the "q/N" components, in component order
    std::vector<std::int64_t> modalIndices;  // N of each, parallel to modalValues
};

struct FrameBlock {
    const EntityRecord* entity = nullptr;  // the catalogue block, owned by the file
    std::vector<MemberValues> members;     // parallel to entity->members
};

struct FrameRecord {
    float time = 0.0f;
    std::int32_t stepNumber = 0;
    std::vector<FrameBlock> blocks;                  // the decoded blocks, in catalogue order
    const EntityRecord* markerForceBlock = nullptr;  // the last block named "Marker Force", if any
    std::vector<Float3> forces;                      // per member of markerForceBlock
    std::vector<Float3> moments;
    std::size_t rigidPartBlock = static_cast<std::size_t>(-1);  // index of the first rigid-part block

    // The first rigid-part block, or null.
    const FrameBlock* FindBlock() const;
};

}  // namespace kvd
