// The crank-slider's kinematics and joint loads in closed form, and the file that records them.
#include "tools/sample/SampleMechanism.h"

#include <cmath>
#include <string>

namespace kvdtool {
namespace {

// A turn by angle about the global z axis, as unit Euler parameters.
SamplePose TurnedAboutZ(double x, double y, double angle) {
    SamplePose pose;
    pose.x = x;
    pose.y = y;
    // The half angle makes e0 and e3 a unit pair. After a full turn e0 is -1 rather than 1, which
    // is the same orientation with the opposite sign.
    pose.e0 = std::cos(angle / 2.0);
    pose.e3 = std::sin(angle / 2.0);
    return pose;
}

SampleWrench Force(double fx, double fy, double tz) {
    SampleWrench wrench;
    wrench.force = {fx, fy, 0.0};
    wrench.moment = {0.0, 0.0, tz};
    return wrench;
}

const std::vector<std::string> kPoseComponents = {"x", "y", "z", "e0", "e1", "e2", "e3"};

// Appends seven floats in the order of kPoseComponents; the two lists must change together. Values
// stay double until this narrowing.
void AppendPose(std::vector<float>& values, const SamplePose& pose) {
    for (double value : {pose.x, pose.y, pose.z, pose.e0, pose.e1, pose.e2, pose.e3}) {
        values.push_back(static_cast<float>(value));
    }
}

}  // namespace

// Everything follows from the crank angle, with no state carried between calls, so steps can be
// computed in any order. At time 0.25 the angle is π/2: the crank pin is at (0, 0.1), the wrist
// pin at about x = 0.335, and the slider moves at about -0.628 m/s.
CrankSliderState CrankSliderAt(double time) {
    const double r = kCrankLength;
    const double l = kRodLength;
    CrankSliderState state;
    state.time = time;
    const double theta = kCrankSpeed * time;
    state.crankAngle = theta;
    const double sine = std::sin(theta);
    const double cosine = std::cos(theta);
    // The wrist pin stays on the x axis, so the rod's far end lies r·sinθ below its near end.
    const double reach = std::sqrt(l * l - r * r * sine * sine);
    state.crankPin = {r * cosine, r * sine, 0.0};
    state.wristPin = {r * cosine + reach, 0.0, 0.0};
    state.rodAngle = std::atan2(-r * sine, reach);
    // Time derivative of the wrist pin's x, r·cosθ + reach. The division is sound because the rod
    // is longer than the crank, which keeps reach positive.
    state.sliderSpeed = kCrankSpeed * (-r * sine - r * r * sine * cosine / reach);

    state.crank = TurnedAboutZ(0.5 * state.crankPin[0], 0.5 * state.crankPin[1], theta);
    state.rod = TurnedAboutZ(0.5 * (state.crankPin[0] + state.wristPin[0]), 0.5 * state.crankPin[1], state.rodAngle);
    // The slider only translates, so its other pose fields keep their defaults, as the whole
    // ground pose does.
    state.slider.x = state.wristPin[0];

    for (std::size_t k = 0; k < state.modal.size(); ++k) {
        // Mode k follows harmonic k + 1. At a quarter turn the three values are 2.0e-3, about 0
        // and -1.2e-4.
        state.modal[k] = kModalAmplitudes[k] * std::sin(static_cast<double>(k + 1) * theta);
    }

    // The rod is a two-force member in compression: it pushes the slider along its axis u (crank
    // pin to wrist pin) hard enough to hold the load, and the crank back along -u.
    const double ux = reach / l;
    const double uy = -r * sine / l;
    const double compression = kSliderLoad / ux;
    // The driving torque cancels the moment of the rod's push on the crank pin about the origin.
    // At a quarter turn the push along x is 500 N at a height of 0.1 m, so the torque is -50 N·m.
    const double torque = compression * (state.crankPin[0] * uy - state.crankPin[1] * ux);
    state.joints[0] = Force(compression * ux, compression * uy, torque);
    state.joints[1] = Force(-compression * ux, -compression * uy, 0.0);
    state.joints[2] = Force(compression * ux, compression * uy, 0.0);
    // The guide carries only the sideways part of the rod's push, since the slider runs without
    // friction along x.
    state.joints[3] = Force(0.0, -compression * uy, 0.0);
    return state;
}

double SampleStepTime(int step, int stepCount) {
    // A single step would make the divisor below zero, so it is placed at time 0.
    if (stepCount < 2) {
        return 0.0;
    }
    // Both ends are included, so 41 steps make 40 intervals of 0.025 s, and the last step falls
    // exactly on the full duration.
    return kSampleDuration * static_cast<double>(step) / static_cast<double>(stepCount - 1);
}

// Block, member and component order fixes the layout of each record, and SampleStep must push its
// values in the same order. Members times components gives 21 + 2 + 24 + 10 + 6 = 63 floats per
// step.
std::vector<kvdwriter::BlockContent> SampleCatalogue() {
    std::vector<kvdwriter::BlockContent> blocks(5);
    blocks[0].typeCode = kSampleRigidCode;
    blocks[0].name = "Rigid Parts";
    blocks[0].components = kPoseComponents;
    blocks[0].members = {{"Ground", kGroundId}, {"Crank", kCrankId}, {"Slider", kSliderId}};

    blocks[1].typeCode = kSampleKinematicsCode;
    blocks[1].name = "Slider Kinematics";
    blocks[1].components = {"position", "speed"};
    blocks[1].members = {{"Slider", kSliderId}};

    blocks[2].typeCode = kSampleMarkerForceCode;
    blocks[2].name = "Marker Force";
    blocks[2].components = {"fx", "fy", "fz", "tx", "ty", "tz"};
    blocks[2].members = {{"Crank Pivot", kJointIds[0]},
                         {"Crank Pin", kJointIds[1]},
                         {"Wrist Pin", kJointIds[2]},
                         {"Slider Guide", kJointIds[3]}};

    blocks[3].typeCode = kSampleFlexibleCode;
    blocks[3].name = "Connecting Rod";
    blocks[3].components = kPoseComponents;
    // The modal values follow the pose within the same member, so the rod takes ten floats.
    blocks[3].components.insert(blocks[3].components.end(), {"q/1", "q/2", "q/3"});
    blocks[3].members = {{"Rod", kRodId}};

    blocks[4].typeCode = kSampleMarkerCode;
    blocks[4].name = "Joint Markers";
    blocks[4].components = {"x", "y", "z"};
    blocks[4].members = {{"Crank Pin", kMarkerIds[0]}, {"Wrist Pin", kMarkerIds[1]}};
    return blocks;
}

kvdwriter::StepContent SampleStep(int step, int stepCount) {
    const double time = SampleStepTime(step, stepCount);
    const CrankSliderState state = CrankSliderAt(time);
    kvdwriter::StepContent record;
    record.time = static_cast<float>(time);
    std::vector<float>& values = record.values;
    AppendPose(values, state.ground);
    AppendPose(values, state.crank);
    AppendPose(values, state.slider);
    values.push_back(static_cast<float>(state.wristPin[0]));
    values.push_back(static_cast<float>(state.sliderSpeed));
    // Joints come in the order of kJointIds, each with its force before its moment, matching fx to
    // tz.
    for (const SampleWrench& joint : state.joints) {
        for (double value : joint.force) {
            values.push_back(static_cast<float>(value));
        }
        for (double value : joint.moment) {
            values.push_back(static_cast<float>(value));
        }
    }
    AppendPose(values, state.rod);
    for (double value : state.modal) {
        values.push_back(static_cast<float>(value));
    }
    for (const auto& pin : {state.crankPin, state.wristPin}) {
        for (double value : pin) {
            values.push_back(static_cast<float>(value));
        }
    }
    return record;
}

kvdwriter::FileContent SampleContent(int stepCount, kvdwriter::Endian endian) {
    kvdwriter::FileContent content;
    content.endian = endian;
    content.version = 3;
    content.blocks = SampleCatalogue();
    for (int k = 0; k < stepCount; ++k) {
        content.steps.push_back(SampleStep(k, stepCount));
    }
    return content;
}

// Builds and flushes one step at a time instead of collecting them all as SampleContent does, so a
// long file needs no list of its steps. The catalogue and version here must stay in line with that
// function.
bool WriteSample(std::FILE* file, kvdwriter::Endian endian, int stepCount) {
    kvdwriter::FileContent header;
    header.endian = endian;
    header.version = 3;
    header.blocks = SampleCatalogue();
    // The header goes out before any step exists, so the count has to be given up front.
    header.stepCount = stepCount;
    kvdwriter::KvdWriter writer(endian);
    writer.Header(header);
    writer.Catalogue(header.blocks);
    bool written = writer.FlushTo(file);
    const std::size_t valueCount = kvdwriter::ValueCount(header.blocks);
    // The first failed flush, that of the header included, ends the loop and becomes the result.
    for (int k = 0; k < stepCount && written; ++k) {
        writer.Step(SampleStep(k, stepCount), k, valueCount);
        written = writer.FlushTo(file);
    }
    return written;
}

}  // namespace kvdtool
