// Poses, step values, rotation references and the opened result of the data-set tests.
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReaderFunctionTable.h"
#include "math/RelativeDisplacement.h"
#include "rxResult.h"
#include "rxSubcase.h"
#include "rxOrientation.h"
#include "tests/fixture/CountingAllocator.h"
#include "tests/fixture/ReferenceRotation.h"
#include "tools/writer/KvdWriter.h"

namespace datasetfixture {

// A body's position and Euler parameters (e0 the scalar part), in the order the file stores them.
using BodyPose = kvd::Pose;

inline std::vector<std::string> PoseComponents() { return {"x", "y", "z", "e0", "e1", "e2", "e3"}; }

inline std::vector<std::string> PoseAndModes(std::initializer_list<std::string> modes) {
    std::vector<std::string> names = PoseComponents();
    names.insert(names.end(), modes);
    return names;
}

// The pose turned by angle (radians) about the unit axis (ux, uy, uz).
inline BodyPose Turned(float x, float y, float z, float angle, float ux, float uy, float uz) {
    const float half = angle / 2.0f;
    const float s = std::sin(half);
    return BodyPose{x, y, z, std::cos(half), s * ux, s * uy, s * uz};
}

inline BodyPose At(float x, float y, float z) { return BodyPose{x, y, z}; }

// Step values are written block by block, member by member; each piece is appended in that order.
class Values {
public:
    Values& Pose(const BodyPose& pose) {
        values.insert(values.end(), {pose.x, pose.y, pose.z, pose.e0, pose.e1, pose.e2, pose.e3});
        return *this;
    }
    Values& Add(std::initializer_list<float> more) {
        values.insert(values.end(), more);
        return *this;
    }
    operator std::vector<float>() const { return values; }

private:
    std::vector<float> values;
};

using kvdfixture::Multiply;
using kvdfixture::Rotation;
using kvdfixture::RotationOfAngles;
using kvdfixture::Transposed;

// Body-fixed to global components, computed independently of the reader in double precision.
inline Rotation RotationOf(const BodyPose& p) { return kvdfixture::RotationOfEulerParameters(p.e0, p.e1, p.e2, p.e3); }

// The motion that carries a body from its reference pose to its current one.
struct Motion {
    Rotation rotation;
    std::array<double, 3> translation;
};

inline Motion MotionBetween(const BodyPose& reference, const BodyPose& current) {
    Motion motion{Multiply(RotationOf(current), Transposed(RotationOf(reference))), {}};
    const double p[3] = {reference.x, reference.y, reference.z};
    const double now[3] = {current.x, current.y, current.z};
    for (int r = 0; r < 3; ++r) {
        motion.translation[r] =
            now[r] - (motion.rotation[r][0] * p[0] + motion.rotation[r][1] * p[1] + motion.rotation[r][2] * p[2]);
    }
    return motion;
}

// A record carries the motion from reference to current: the same rotation, the same translation.
inline void ExpectMotion(const rxOrientation& record, const BodyPose& reference, const BodyPose& current) {
    constexpr double kTolerance = 1e-5;
    const Motion motion = MotionBetween(reference, current);
    const Rotation rebuilt = RotationOfAngles(record.angles);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(record.translation[r], motion.translation[r], kTolerance) << "translation " << r;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(rebuilt[r][c], motion.rotation[r][c], kTolerance) << "rotation " << r << "," << c;
        }
    }
}

using kvdfixture::CountingAllocator;

// A result opened as the host opens it, in process through the reader's entry or through the
// plug-in's table, with the host's allocator; released at the end, every framework object with it.
// A probe, when given, is asked first and must accept the file, as the host asks it.
class OpenedResult {
public:
    OpenedResult(const kvdwriter::FileContent& content, OpenResultFileFunction open,
                 ProbeResultFileFunction probe = nullptr)
        : file(content) {
        if (probe != nullptr) {
            EXPECT_TRUE(probe(file.Path().c_str()));
        }
        result = open(file.Path().c_str(), &allocator);
        if (result != nullptr && result->GetNumSubcases() == 1) {
            subcase = result->GetSubcase(0);
        }
        EXPECT_NE(subcase, nullptr);
    }
    ~OpenedResult() {
        if (result != nullptr) {
            result->Release();
        }
        rxObject::Allocator(nullptr);
        EXPECT_EQ(allocator.live, 0) << "framework objects left behind";
    }
    OpenedResult(const OpenedResult&) = delete;
    OpenedResult& operator=(const OpenedResult&) = delete;

    const std::string& Path() const { return file.Path(); }
    rxResult* Result() const { return result; }
    rxSubcase* Subcase() const { return subcase; }
    CountingAllocator& Allocator() { return allocator; }

private:
    CountingAllocator allocator;
    kvdwriter::TempFile file;
    rxResult* result = nullptr;
    rxSubcase* subcase = nullptr;
};

}  // namespace datasetfixture
