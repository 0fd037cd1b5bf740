// The rotation code's arithmetic is fixed on every target: no product and sum are fused, whatever the
// compiler's instruction set. The table holds poses whose results a fused multiply-add changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tests/math/FixedSequence.h"

namespace {

// One input to the comparison. A row of the table fills it by position, reference first: each pose
// is x, y, z and then e0 to e3, so the first row's reference has x = 0x1.3d3f8p-1 and e0 =
// -0x1.ebf25ap-2. Hexadecimal literals spell the bits directly, with no decimal rounding that
// could lose a sensitive case.
struct PosePair {
    kvd::Pose reference;
    kvd::Pose current;
};

// Found by comparing a build that fuses with the fixed sequence; each one differs there.
const PosePair kFusionSensitive[] = {
    {{0x1.3d3f8p-1, 0x1.a1b71p-1, 0x1.7d1bbp-1, -0x1.ebf25ap-2, 0x1.777d8cp-1, 0x1.7e4092p-2, 0x1.369aep-2},
     {-0x1.cc4ce2p-1, 0x1.23ca18p-2, 0x1.3995ap-1, 0x1.747608p-4, 0x1.7f9484p-1, 0x1.189cfep-1, 0x1.715148p-2}},
    {{-0x1.6533dcp-2, 0x1.870fb8p-2, -0x1.ee6e7p-4, 0x1.bb332p-2, 0x1.b707bcp-1, -0x1.08267ep-4, -0x1.152042p-2},
     {-0x1.7402f4p-2, 0x1.6a3ccp-2, 0x1.e5ca5p-2, -0x1.011c26p-1, 0x1.3ea0b8p-2, 0x1.cd81d6p-2, 0x1.56a6e2p-1}},
    {{-0x1.e481ap-1, 0x1.2e0cc4p-1, 0x1.33944p-1, 0x1.3cdf24p-1, 0x1.a5bfd6p-3, -0x1.668fe8p-1, -0x1.290082p-2},
     {0x1.990d98p-1, -0x1.0e6c8p-6, 0x1.53dd68p-1, 0x1.16ac1ep-2, 0x1.1b6b08p-1, 0x1.c3edp-2, -0x1.4daedep-1}},
    {{-0x1.cacba4p-1, 0x1.3fbbap-2, 0x1.949258p-1, 0x1.528fdep-5, 0x1.4a66ccp-1, 0x1.36a93ap-3, 0x1.7ec08cp-1},
     {-0x1.0cc558p-1, 0x1.d32p-12, -0x1.ee33b8p-3, 0x1.f3cae4p-2, 0x1.6dabf2p-2, -0x1.3e3154p-1, 0x1.fdfb52p-2}},
    {{-0x1.1fcb9p-1, -0x1.5b3ffp-3, -0x1.ee24b4p-2, 0x1.224238p-1, 0x1.74de6cp-2, -0x1.7a122ep-1, -0x1.c2cc5p-6},
     {0x1.d73a4p-4, 0x1.ad1378p-2, 0x1.8c3258p-2, 0x1.db9d1p-2, -0x1.b5979ap-4, 0x1.bcaf84p-1, -0x1.16b3aep-3}},
    {{0x1.803238p-2, 0x1.e21ac8p-2, 0x1.32cc1cp-1, -0x1.a073eap-2, 0x1.2469fp-1, -0x1.f3213cp-2, -0x1.0a73fep-1},
     {0x1.ce9b68p-1, 0x1.128b18p-2, 0x1.b61da8p-1, 0x1.596a12p-1, 0x1.aa824ep-4, 0x1.2a883cp-2, 0x1.5716d8p-1}},
    {{0x1.3a82d8p-2, -0x1.614eaap-1, 0x1.fb51e8p-2, 0x1.27f77cp-2, 0x1.995ee4p-1, 0x1.e0ef2p-2, -0x1.e73734p-3},
     {-0x1.ab00ccp-2, -0x1.93003ep-1, -0x1.9ebe9p-3, 0x1.b85dd4p-2, 0x1.02e2a4p-1, -0x1.0990cap-1, -0x1.13e478p-1}},
    {{0x1.3d3f8p-1, 0x1.a1b71p-1, 0x1.7d1bbp-1, -0x1.ebf25ap-2, 0x1.777d8cp-1, 0x1.7e4092p-2, 0x1.369aep-2},
     {-0x1.cc4ce2p-1, 0x1.23ca18p-2, 0x1.3995ap-1, 0x1.747608p-4, 0x1.7f9484p-1, 0x1.189cfep-1, 0x1.715148p-2}},
    {{-0x1.6533dcp-2, 0x1.870fb8p-2, -0x1.ee6e7p-4, 0x1.bb332p-2, 0x1.b707bcp-1, -0x1.08267ep-4, -0x1.152042p-2},
     {-0x1.7402f4p-2, 0x1.6a3ccp-2, 0x1.e5ca5p-2, -0x1.011c26p-1, 0x1.3ea0b8p-2, 0x1.cd81d6p-2, 0x1.56a6e2p-1}},
    {{-0x1.e481ap-1, 0x1.2e0cc4p-1, 0x1.33944p-1, 0x1.3cdf24p-1, 0x1.a5bfd6p-3, -0x1.668fe8p-1, -0x1.290082p-2},
     {0x1.990d98p-1, -0x1.0e6c8p-6, 0x1.53dd68p-1, 0x1.16ac1ep-2, 0x1.1b6b08p-1, 0x1.c3edp-2, -0x1.4daedep-1}},
    {{-0x1.cacba4p-1, 0x1.3fbbap-2, 0x1.949258p-1, 0x1.528fdep-5, 0x1.4a66ccp-1, 0x1.36a93ap-3, 0x1.7ec08cp-1},
     {-0x1.0cc558p-1, 0x1.d32p-12, -0x1.ee33b8p-3, 0x1.f3cae4p-2, 0x1.6dabf2p-2, -0x1.3e3154p-1, 0x1.fdfb52p-2}},
    {{-0x1.1fcb9p-1, -0x1.5b3ffp-3, -0x1.ee24b4p-2, 0x1.224238p-1, 0x1.74de6cp-2, -0x1.7a122ep-1, -0x1.c2cc5p-6},
     {0x1.d73a4p-4, 0x1.ad1378p-2, 0x1.8c3258p-2, 0x1.db9d1p-2, -0x1.b5979ap-4, 0x1.bcaf84p-1, -0x1.16b3aep-3}},
};

// Bytes are compared because == would accept 0.0f against -0.0f and would reject a NaN against an
// identical NaN. All sixteen elements count, including the fourth row and column.
bool SameBits(const kvd::Matrix4& a, const kvd::Matrix4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameBits(const rxOrientation& a, const rxOrientation& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Checks the two conversions to matrices before the displacement built on them, so a failure shows
// whether the difference already exists in a matrix or first arises later.
void ExpectFixed(const PosePair& pair) {
    for (const kvd::Pose* pose : {&pair.reference, &pair.current}) {
        kvd::Matrix4 matrix;
        // With a tolerance of zero no e0 is small enough to be replaced by the identity, so the
        // products under test are computed for every pose.
        kvd::EulerParametersToMatrix(pose->e0, pose->e1, pose->e2, pose->e3, 0.0f, matrix);
        EXPECT_TRUE(SameBits(matrix, fixedsequence::EulerParametersToMatrix(pose->e0, pose->e1, pose->e2, pose->e3)));
    }
    rxOrientation record;
    kvd::RelativeDisplacement(pair.reference, pair.current, record);
    // The expected angles come from the reader's own MatrixToEulerAngles, so comparing them checks
    // the relative rotation passed to it, not the arithmetic inside it.
    const rxOrientation expected = fixedsequence::RelativeDisplacement(pair.reference, pair.current);
    // The message prints translations only, at the stream's default six digits; numbers that look
    // equal mean the difference lies in later digits or in the angles.
    EXPECT_TRUE(SameBits(record, expected))
        << "translation " << record.translation[0] << " " << record.translation[1] << " " << record.translation[2]
        << ", expected " << expected.translation[0] << " " << expected.translation[1] << " " << expected.translation[2];
}

TEST(FixedArithmetic, PosesAFusedMultiplyAddWouldChange) {
    for (std::size_t i = 0; i < std::size(kFusionSensitive); ++i) {
        // Adds the row's index to any failure reported inside ExpectFixed, which does not know
        // which row it was given.
        SCOPED_TRACE(i);
        ExpectFixed(kFusionSensitive[i]);
    }
}

// Random unit rotations and positions, so a fusion the table misses still shows.
TEST(FixedArithmetic, RandomPosesFollowTheFixedSequence) {
    // The fixed seed repeats the same poses on every run with one standard library; another
    // library may map the generator's output to different floats.
    std::mt19937 random(20261222);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // Each call advances the shared generator, drawing four rotation parameters and then three
    // coordinates.
    auto pose = [&] {
        float e[4];
        float length = 0.0f;
        for (float& value : e) {
            value = uniform(random);
            // Holds the squared length until the root is taken below: four values of 0.25 sum to
            // 0.25, the length is 0.5 and each parameter becomes 0.5. Fusing here would not
            // matter, since both computations receive the same finished pose.
            length += value * value;
        }
        length = std::sqrt(length);
        return kvd::Pose{uniform(random), uniform(random), uniform(random), e[0] / length,
                         e[1] / length,   e[2] / length,   e[3] / length};
    };
    std::size_t differing = 0;
    for (int n = 0; n < 20000; ++n) {
        // Braced initialisers are evaluated left to right, so the reference is always drawn before
        // the current pose.
        const PosePair pair{pose(), pose()};
        rxOrientation record;
        kvd::RelativeDisplacement(pair.reference, pair.current, record);
        // Adds one for each mismatch, so a broken build gives a single failure with a count
        // instead of up to 20000 messages.
        differing += !SameBits(record, fixedsequence::RelativeDisplacement(pair.reference, pair.current));
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
