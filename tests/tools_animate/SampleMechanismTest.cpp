// The sample crank-slider: its closed form obeys the mechanism's constraints, statics and energy balance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "tools/writer/KvdWriter.h"
#include "tools/sample/SampleMechanism.h"

namespace {

using kvdtool::CrankSliderAt;
using kvdtool::CrankSliderState;
using kvdtool::kCrankLength;
using kvdtool::kCrankSpeed;
using kvdtool::kRodLength;
using kvdtool::kSliderLoad;

// Checks the states that CrankSliderAt returns against relations between their parts, such as link
// lengths, force sums and power, instead of repeating its formulas. The parameterised suite tests
// each relation at seven times, and the two plain tests pin the state at time 0 and the steps made
// by SampleStepTime and SampleStep. Each test computes its own states, so no order of running
// matters. EXPECT_EQ stands where no rounding is accepted, EXPECT_NEAR where trigonometry leaves
// some.
double Norm(double x, double y) { return std::hypot(x, y); }

double EulerNorm(const kvdtool::SamplePose& pose) {
    return std::sqrt(pose.e0 * pose.e0 + pose.e1 * pose.e1 + pose.e2 * pose.e2 + pose.e3 * pose.e3);
}

class CrankSliderClosedForm : public testing::TestWithParam<double> {};

TEST_P(CrankSliderClosedForm, KeepsTheLinksTogether) {
    const CrankSliderState state = CrankSliderAt(GetParam());
    EXPECT_NEAR(Norm(state.crankPin[0], state.crankPin[1]), kCrankLength, 1e-12);
    EXPECT_NEAR(Norm(state.wristPin[0] - state.crankPin[0], state.wristPin[1] - state.crankPin[1]), kRodLength, 1e-12);
    EXPECT_EQ(state.wristPin[1], 0.0);
    EXPECT_EQ(state.slider.x, state.wristPin[0]);
    // The rod's frame sits at its middle, its x axis along the rod.
    EXPECT_NEAR(state.rod.x, 0.5 * (state.crankPin[0] + state.wristPin[0]), 1e-12);
    EXPECT_NEAR(state.rod.y, 0.5 * (state.crankPin[1] + state.wristPin[1]), 1e-12);
    // Cosine and sine are both checked because either alone leaves two possible angles; together
    // they fix the quadrant of rodAngle.
    EXPECT_NEAR(std::cos(state.rodAngle) * kRodLength, state.wristPin[0] - state.crankPin[0], 1e-12);
    EXPECT_NEAR(std::sin(state.rodAngle) * kRodLength, state.wristPin[1] - state.crankPin[1], 1e-12);
    EXPECT_NEAR(state.crank.x, 0.5 * state.crankPin[0], 1e-12);
    EXPECT_NEAR(state.crank.y, 0.5 * state.crankPin[1], 1e-12);
    for (const kvdtool::SamplePose* pose : {&state.ground, &state.crank, &state.rod, &state.slider}) {
        EXPECT_NEAR(EulerNorm(*pose), 1.0, 1e-15);
        EXPECT_EQ(pose->z, 0.0);
    }
    // Turns about z: e0 = cos(angle / 2), e3 = sin(angle / 2).
    EXPECT_NEAR(2.0 * std::atan2(state.crank.e3, state.crank.e0),
                std::remainder(state.crankAngle, 4.0 * std::numbers::pi), 1e-12);
    // Twice an atan2 lies between -2 pi and 2 pi, so the crank's growing angle is reduced first,
    // while the rod's angle is compared as it is and has to stay in that range.
    EXPECT_NEAR(2.0 * std::atan2(state.rod.e3, state.rod.e0), state.rodAngle, 1e-12);
}

TEST_P(CrankSliderClosedForm, SliderSpeedIsTheRateOfItsPosition) {
    const double time = GetParam();
    const double h = 1e-6;
    // The central difference steps to both sides, so at time 0 the closed form is also asked for a
    // time of -1e-6.
    const double rate = (CrankSliderAt(time + h).wristPin[0] - CrankSliderAt(time - h).wristPin[0]) / (2.0 * h);
    EXPECT_NEAR(CrankSliderAt(time).sliderSpeed, rate, 1e-6);
}

TEST_P(CrankSliderClosedForm, JointLoadsHoldTheMasslessLinksInBalance) {
    const CrankSliderState state = CrankSliderAt(GetParam());
    // The joints are told apart by index alone, so their order in the state has to stay pivot,
    // crank pin, wrist pin, guide.
    const auto& pivot = state.joints[0];
    const auto& crankPin = state.joints[1];
    const auto& wristPin = state.joints[2];
    const auto& guide = state.joints[3];
    // Crank: pivot and rod forces cancel, and the driving torque balances the rod's moment about the pivot.
    EXPECT_NEAR(pivot.force[0] + crankPin.force[0], 0.0, 1e-9);
    EXPECT_NEAR(pivot.force[1] + crankPin.force[1], 0.0, 1e-9);
    // The pivot is the origin, so the crank pin's coordinates are the lever arm and the moment
    // about z is x * Fy - y * Fx.
    EXPECT_NEAR(pivot.moment[2] + state.crankPin[0] * crankPin.force[1] - state.crankPin[1] * crankPin.force[0], 0.0,
                1e-9);
    // Slider: rod, guide and load cancel; the guide pushes across the x axis only.
    EXPECT_NEAR(wristPin.force[0] - kSliderLoad, 0.0, 1e-9);
    EXPECT_NEAR(wristPin.force[1] + guide.force[1], 0.0, 1e-9);
    EXPECT_EQ(guide.force[0], 0.0);
    // The rod pushes along its own axis.
    EXPECT_NEAR(wristPin.force[0] * std::sin(state.rodAngle) - wristPin.force[1] * std::cos(state.rodAngle), 0.0, 1e-9);
    // Energy balance: the motor's power goes into pushing the slider against the load.
    EXPECT_NEAR(pivot.moment[2] * kCrankSpeed, kSliderLoad * state.sliderSpeed, 1e-9);
    // The mechanism is planar: no force along z and no moment about x or y, exactly.
    for (const auto& joint : state.joints) {
        EXPECT_EQ(joint.force[2], 0.0);
        EXPECT_EQ(joint.moment[0], 0.0);
        EXPECT_EQ(joint.moment[1], 0.0);
    }
}

TEST_P(CrankSliderClosedForm, ModalCoordinatesFollowTheCrankHarmonics) {
    const CrankSliderState state = CrankSliderAt(GetParam());
    // Index k holds harmonic k + 1; at a quarter turn the three sines are 1, 0 and -1.
    for (std::size_t k = 0; k < state.modal.size(); ++k) {
        EXPECT_NEAR(state.modal[k],
                    kvdtool::kModalAmplitudes[k] * std::sin(static_cast<double>(k + 1) * state.crankAngle), 1e-18);
    }
}

INSTANTIATE_TEST_SUITE_P(Times, CrankSliderClosedForm, testing::Values(0.0, 0.1, 0.25, 0.4, 0.5, 0.77, 1.0));

TEST(CrankSliderReferenceStep, StartsWithTheCrankAlongX) {
    const CrankSliderState state = CrankSliderAt(0.0);
    // Exact comparison works here because an angle of 0 has cosine 1 and sine 0 with no rounding.
    EXPECT_EQ(state.crankAngle, 0.0);
    EXPECT_EQ(state.wristPin[0], kCrankLength + kRodLength);
    EXPECT_EQ(state.rodAngle, 0.0);
    EXPECT_EQ(state.modal, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_NEAR(CrankSliderAt(0.25).modal[0], kvdtool::kModalAmplitudes[0], 1e-18);
    EXPECT_NEAR(CrankSliderAt(0.75).modal[0], -kvdtool::kModalAmplitudes[0], 1e-18);
}

TEST(SampleSteps, FillTheCatalogueAndSpanOneTurn) {
    const std::size_t valueCount = kvdwriter::ValueCount(kvdtool::SampleCatalogue());
    // With one step, step 0 is also the last, and its time must be 0 although there is no interval
    // to divide.
    for (const int steps : {1, 2, 41}) {
        EXPECT_EQ(kvdtool::SampleStepTime(0, steps), 0.0);
        EXPECT_EQ(kvdtool::SampleStep(0, steps).values.size(), valueCount);
        EXPECT_EQ(kvdtool::SampleStep(steps - 1, steps).values.size(), valueCount);
    }
    EXPECT_EQ(kvdtool::SampleStepTime(40, 41), kvdtool::kSampleDuration);
    // Index 10 of 41 steps is 10 of 40 intervals, a quarter of the duration, and 0.25 is exact as
    // a float.
    EXPECT_EQ(kvdtool::SampleStep(10, 41).time, 0.25f);
}

}  // namespace
