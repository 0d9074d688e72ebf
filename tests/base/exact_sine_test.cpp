// Tests of the sine and cosine that every build shares: rounded as MPFR
// rounds the exact value, and giving the demo the same tables, sprite turns,
// steps and scales as the C library's sin and cos gave it before.
#include "base/exact_sine.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "driver/compose_frame.h"
#include "figure/figure_data.h"

namespace {

// Bits that make MPFR's result exact to far beyond a double's rounding.
constexpr mpfr_prec_t ReferenceBits = 256;
// The random draws of the scene: 15 bits.
constexpr int32_t SceneRandomCount = 32768;
// A sprite's scale and turn, from the scene's random draws.
constexpr double ScaleMean = 0.8;
constexpr double ScaleSwing = 0.05;
constexpr double AngleSwing = 0.25;

double RoundedByMpfr(double x, int (*function)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    mpfr_t value;
    mpfr_init2(value, ReferenceBits);
    mpfr_set_d(value, x, MPFR_RNDN);
    function(value, value, MPFR_RNDN);
    const double rounded = mpfr_get_d(value, MPFR_RNDN);
    mpfr_clear(value);
    return rounded;
}

// The arguments of the figure's tables.
std::vector<double> TableAngles() {
    std::vector<double> angles;
    for (int32_t i = -StepsPerTurn; i < StepsPerTurn; ++i) {
        angles.push_back(i * AngleStep);
    }
    return angles;
}

float SpriteAngle(int32_t draw, double (*sine)(double)) {
    return static_cast<float>(sine(static_cast<double>(draw)) * AngleSwing);
}

// What a sprite's scale is made of: a draw and the frame's seconds, at
// clock readings across the whole 32-bit range.
std::vector<double> SampledScaleArguments(int32_t count) {
    std::mt19937_64 random(7);
    std::vector<double> arguments;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t frameTime = static_cast<uint32_t>(random());
        const int32_t draw = static_cast<int32_t>(random() % SceneRandomCount);
        arguments.push_back(static_cast<double>(draw) +
                            static_cast<double>(ComputeFrameSeconds(frameTime)));
    }
    return arguments;
}

double LibrarySine(double x) {
    return std::sin(x);
}

TEST(ExactSine, RoundsAsMpfrDoes) {
    std::vector<double> arguments = TableAngles();
    for (int32_t draw = 0; draw < SceneRandomCount; draw += 8) {
        arguments.push_back(draw);
        arguments.push_back(SpriteAngle(draw, ComputeSine));
    }
    for (const double x : SampledScaleArguments(5000)) {
        arguments.push_back(x);
    }
    std::mt19937_64 random(11);
    // Any double below 2^30, of any size, and those next to multiples of
    // π/2, where the remainder is smallest.
    for (int32_t i = 0; i < 5000; ++i) {
        const double x = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(random),
                                    static_cast<int>(random() % 90) - 59);
        arguments.push_back(x);
        const double multiple = static_cast<double>(random() % 600000000) * 1.5707963267948966;
        arguments.push_back(std::nextafter(multiple, static_cast<double>(i % 2 ? 1e9 : -1e9)));
    }
    for (const double x : arguments) {
        ASSERT_EQ(ComputeSine(x), RoundedByMpfr(x, mpfr_sin)) << std::hexfloat << x;
        ASSERT_EQ(ComputeCosine(x), RoundedByMpfr(x, mpfr_cos)) << std::hexfloat << x;
    }
}

// The C library's sin and cos are off by an ulp here and there; none of
// those reach a value that the demo draws from.
TEST(ExactSine, KeepsWhatTheLibraryGaveTheDemo) {
    BuildAngleTables();
    for (int32_t i = 0; i < AngleTableSize; ++i) {
        const double a = (i - StepsPerTurn) * AngleStep;
        ASSERT_EQ(SineTable[i], static_cast<int32_t>(std::sin(a) * 65536.0)) << i;
        ASSERT_EQ(CosineTable[i], static_cast<int32_t>(std::cos(a) * 65536.0)) << i;
    }
    // Every turn a sprite can take, and where its sine or cosine is rounded
    // apart, the steps of ComputeSpriteSteps at every scale it can take.
    const float lowestScale = static_cast<float>(ScaleMean - ScaleSwing);
    const float highestScale = static_cast<float>(ScaleMean + ScaleSwing);
    for (int32_t draw = 0; draw < SceneRandomCount; ++draw) {
        const float angle = SpriteAngle(draw, ComputeSine);
        ASSERT_EQ(angle, SpriteAngle(draw, LibrarySine)) << draw;
        const double c = ComputeCosine(angle);
        const double s = ComputeSine(angle);
        const double libraryC = std::cos(static_cast<double>(angle));
        const double libraryS = std::sin(static_cast<double>(angle));
        if (c == libraryC && s == libraryS) {
            continue;
        }
        int32_t stepsApart = 0;
        for (float scale = lowestScale; scale <= highestScale;
             scale = std::nextafter(scale, highestScale + 1.0f)) {
            // As ComputeSpriteSteps has it.
            const double k = 1.0 / static_cast<double>(scale);
            stepsApart += static_cast<int32_t>(c * k * 65536.0) !=
                              static_cast<int32_t>(libraryC * k * 65536.0) ||
                          static_cast<int32_t>(s * k * 65536.0) !=
                              static_cast<int32_t>(libraryS * k * 65536.0);
        }
        ASSERT_EQ(stepsApart, 0) << "draw " << draw;
    }
    for (const double x : SampledScaleArguments(200000)) {
        ASSERT_EQ(static_cast<float>(ComputeSine(x) * ScaleSwing + ScaleMean),
                  static_cast<float>(LibrarySine(x) * ScaleSwing + ScaleMean))
            << std::hexfloat << x;
    }
}

TEST(ExactSine, EdgesOfTheDomain) {
    EXPECT_TRUE(std::signbit(ComputeSine(-0.0)));
    EXPECT_FALSE(std::signbit(ComputeSine(0.0)));
    EXPECT_EQ(ComputeCosine(-0.0), 1.0);
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const double x : {infinity, -infinity, notANumber}) {
        EXPECT_TRUE(std::isnan(ComputeSine(x))) << x;
        EXPECT_TRUE(std::isnan(ComputeCosine(x))) << x;
    }
    // Beyond 2^30 the results are those of a nearby angle: still a sine and
    // a cosine, odd and even.
    for (const double x : {0x1p30, 1e17, 3.0e38, std::numeric_limits<double>::max()}) {
        const double s = ComputeSine(x);
        const double c = ComputeCosine(x);
        EXPECT_LE(std::fabs(s), 1.0) << x;
        EXPECT_NEAR(s * s + c * c, 1.0, 1e-15) << x;
        EXPECT_EQ(ComputeSine(-x), -s) << x;
        EXPECT_EQ(ComputeCosine(-x), c) << x;
    }
}

}  // namespace
