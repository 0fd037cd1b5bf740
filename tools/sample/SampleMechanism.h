// The demo result: a crank-slider mechanism in closed form, with a flexible connecting rod.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "tools/writer/KvdWriter.h"

namespace kvdtool {

// The mechanism moves in the global x-y plane. The crank turns about the z axis through the origin
// at constant speed, starting along +x; the connecting rod joins the crank pin to the wrist pin of
// the slider, which runs on the x axis against a constant load towards the crank.
inline constexpr double kCrankLength = 0.1;                    // m
inline constexpr double kRodLength = 0.35;                     // m
inline constexpr double kCrankSpeed = 2.0 * std::numbers::pi;  // rad/s, one turn per second
inline constexpr double kSliderLoad = 500.0;                   // N, pushing the slider towards -x
inline constexpr double kSampleDuration = 1.0;                 // s, one turn
inline constexpr int kSampleDefaultSteps = 41;
// Amplitudes (in the modal unit) of the rod's first three bending modes, which answer the
// first three harmonics of the crank's turn.
inline constexpr std::array<double, 3> kModalAmplitudes = {2.0e-3, 5.0e-4, 1.2e-4};

// Block type codes and entity ids of the sample file.
inline constexpr std::int32_t kSampleRigidCode = -10000;
inline constexpr std::int32_t kSampleKinematicsCode = 1;
inline constexpr std::int32_t kSampleMarkerForceCode = 4;
inline constexpr std::int32_t kSampleFlexibleCode = -9000;
inline constexpr std::int32_t kSampleMarkerCode = -20000;

inline constexpr std::int32_t kGroundId = 1;
inline constexpr std::int32_t kCrankId = 2;
inline constexpr std::int32_t kSliderId = 4;
inline constexpr std::int32_t kRodId = 12;
inline constexpr std::array<std::int32_t, 4> kJointIds = {101, 102, 103, 104};  // pivot, crank pin, wrist pin, guide
inline constexpr std::array<std::int32_t, 2> kMarkerIds = {201, 202};           // crank pin, wrist pin

// A body frame's position and unit Euler parameters (e0 scalar).
struct SamplePose {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double e0 = 1.0;
    double e1 = 0.0;
    double e2 = 0.0;
    double e3 = 0.0;
};

// What a joint applies to the moving body it holds.
struct SampleWrench {
    std::array<double, 3> force{};
    std::array<double, 3> moment{};
};

struct CrankSliderState {
    double time = 0.0;
    double crankAngle = 0.0;  // rad, from +x
    double rodAngle = 0.0;    // rad, of the rod's axis from +x
    SamplePose ground;
    SamplePose crank;   // frame at the crank's centre
    SamplePose rod;     // frame at the rod's centre
    SamplePose slider;  // frame at the wrist pin
    std::array<double, 3> crankPin{};
    std::array<double, 3> wristPin{};
    double sliderSpeed = 0.0;       // m/s along x
    std::array<double, 3> modal{};  // q/1, q/2, q/3 of the rod
    // Crank pivot (with the driving torque), crank pin, wrist pin, slider guide; quasi-static,
    // the links taken as massless.
    std::array<SampleWrench, 4> joints{};
};

CrankSliderState CrankSliderAt(double time);

// Time of step k of a file of stepCount steps, spread evenly over the duration; step 0 at 0.
double SampleStepTime(int step, int stepCount);

// The catalogue: rigid parts, slider kinematics (a block of no decoded kind), marker forces, the
// flexible rod and the joint markers (code -20000), in this order.
std::vector<kvdwriter::BlockContent> SampleCatalogue();

// The record of step k: its time and its values in catalogue order.
kvdwriter::StepContent SampleStep(int step, int stepCount);

// The whole file of stepCount steps as the writer describes it, for tests that change it before writing.
kvdwriter::FileContent SampleContent(int stepCount, kvdwriter::Endian endian = kvdwriter::Endian::Little);

// Streams a whole file of stepCount steps; false when writing failed.
bool WriteSample(std::FILE* file, kvdwriter::Endian endian, int stepCount);

}  // namespace kvdtool
