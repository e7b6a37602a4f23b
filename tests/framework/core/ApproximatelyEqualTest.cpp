/*
 * Checks palvex::approximatelyEqual on pairs of floats around its absolute and relative limits,
 * and with infinities and NaN.
 */
#include "framework/core/ApproximatelyEqual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct Pair
{
    float a, b;
    bool equal;
};

class ApproximatelyEqual : public ::testing::TestWithParam<Pair>
{
};

TEST_P (ApproximatelyEqual, UsesAbsoluteOrRelativeTolerance)
{
    // Both orders are tried because the result must not depend on which argument comes first.
    EXPECT_EQ (palvex::approximatelyEqual (GetParam().a, GetParam().b), GetParam().equal);
    EXPECT_EQ (palvex::approximatelyEqual (GetParam().b, GetParam().a), GetParam().equal);
}

constexpr auto inf = std::numeric_limits<float>::infinity();
// For floats, min() is the smallest positive normal value, not the most negative one.
constexpr auto tiny = std::numeric_limits<float>::min();

// Half of tiny passes against 0 and twice tiny does not. Since inf - inf is NaN, a plain
// difference test would call equal infinities different.
INSTANTIATE_TEST_SUITE_P (
    Pairs, ApproximatelyEqual,
    ::testing::Values (Pair{1.0f, 1.0f, true}, Pair{1.0f, std::nextafter (1.0f, 2.0f), true},
                       Pair{1.0f, 1.0001f, false},
                       // Negative values: JUCE 7's helper scales by the signed maximum and
                       // calls these different.
                       Pair{-1000.0f, std::nextafter (-1000.0f, -2000.0f), true},
                       Pair{0.0f, tiny * 0.5f, true}, Pair{0.0f, tiny * 2.0f, false},
                       Pair{inf, inf, true}, Pair{inf, 1.0e38f, false}, Pair{-inf, inf, false},
                       Pair{std::nanf (""), std::nanf (""), false}));
} // namespace
