/*
 * Pins down the numbers produced by the range helpers in ValueRanges.h, which map a parameter's
 * 0..1 position to its value, back again, and onto legal steps. The tempo range works on exponents
 * of two and the exponential range on ratios, so the expected values follow from powers, not from
 * linear interpolation. FastLn is checked separately because its small error shows in the
 * exponential range's way back.
 */
#include "framework/core/ValueRanges.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (TempoSyncRange, SpansPowersOfTwoInOneStepEach)
{
    const auto range = palvex::getTempoSyncRange (-4, 2, false);
    EXPECT_EQ (range.start, 0.0625f);
    EXPECT_EQ (range.end, 4.0f);
    EXPECT_EQ (range.interval, 0.0f);
    EXPECT_EQ (range.skew, 1.0f);
    EXPECT_FALSE (range.symmetricSkew);

    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), 0.0625f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), 4.0f);
    // Half of the six steps above -4 is exponent -1, and 2^-1 is 0.5.
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.5f), 0.5f);
    // Between steps the value moves continuously, not in powers of two.
    EXPECT_NEAR (range.convertFrom0to1 (0.25f), std::exp2 (-2.5f), 1.0e-6f);

    EXPECT_FLOAT_EQ (range.convertTo0to1 (0.25f), 1.0f / 3.0f);
    // The value is snapped before it is converted: 0.3 becomes 0.25, exponent -2, which is 2 of 6
    // steps.
    EXPECT_FLOAT_EQ (range.convertTo0to1 (0.3f), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (range.convertTo0to1 (100.0f), 1.0f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (0.3f), 0.25f);
    // Rounding happens on the exponent. The border between 0.25 and 0.5 is 2^-1.5, about 0.354, so
    // 0.37 goes up although it is nearer to 0.25 in plain distance.
    EXPECT_FLOAT_EQ (range.snapToLegalValue (0.37f), 0.5f);
}

TEST (TempoSyncRange, SnapKeepsOutOfRangeAndDegenerateValuesInside)
{
    const auto range = palvex::getTempoSyncRange (-4, 2, false);
    EXPECT_EQ (range.snapToLegalValue (0.0f), 0.0625f);
    EXPECT_EQ (range.snapToLegalValue (-3.0f), 0.0625f);
    EXPECT_EQ (range.snapToLegalValue (INFINITY), 4.0f);
    // NaN has no logarithm to round, so it must land on a defined value, the start.
    EXPECT_EQ (range.snapToLegalValue (NAN), 0.0625f);
    EXPECT_EQ (range.snapToLegalValue (100.0f), 4.0f);
}

TEST (TempoSyncRange, InverseRunsTheOtherWay)
{
    const auto range = palvex::getTempoSyncRange (-4, 2, true);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), 4.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), 0.0625f);
    EXPECT_FLOAT_EQ (range.convertTo0to1 (4.0f), 0.0f);
    // The forward position 1/3 is mirrored to 1 - 1/3.
    EXPECT_FLOAT_EQ (range.convertTo0to1 (0.25f), 2.0f / 3.0f);
}

TEST (ExpRange, FastLogDirectionIsNotTheExactInverse)
{
    const auto range = palvex::getNormalisableRangeExp (20.0f, 20000.0f, 0.0f);
    EXPECT_EQ (range.start, 20.0f);
    EXPECT_EQ (range.end, 20000.0f);

    const auto middle = range.convertFrom0to1 (0.5f);
    EXPECT_NEAR (middle, 632.4554f, 1.0e-3f);
    // 20 * 1000^0.5 gives the 632.4554 above, but the way back uses the approximate logarithm and
    // misses 0.5 by about 8e-6. The narrow tolerance holds that exact error in place.
    EXPECT_NEAR (range.convertTo0to1 (middle), 0.4999921f, 1.0e-7f);

    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), 20.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), 20000.0f);
    EXPECT_NEAR (range.convertTo0to1 (20000.0f), 1.0f, 1.0e-4f);
    EXPECT_LE (range.convertTo0to1 (1.0e9f), 1.0f);
    EXPECT_EQ (range.convertTo0to1 (1.0f), 0.0f);
    EXPECT_EQ (range.snapToLegalValue (633.7f), 633.7f);
}

TEST (ExpRange, StepSnapsFromTheStart)
{
    const auto range = palvex::getNormalisableRangeExp (20.0f, 20000.0f, 10.0f);
    // Steps count from 20: 634 is 61.4 steps up and rounds to 61, giving 630, while 636 is 61.6
    // steps up and gives 640.
    EXPECT_EQ (range.snapToLegalValue (634.0f), 630.0f);
    EXPECT_EQ (range.snapToLegalValue (636.0f), 640.0f);
}

TEST (ExpRange, SnapsNeverPastItsEnds)
{
    // 30 does not divide 20..100: the grid's next point after 80 would be 110.
    const auto range = palvex::getNormalisableRangeExp (20.0f, 100.0f, 30.0f);
    // (64 - 20) / 30 is about 1.47, which rounds to one step, 50. For 95 it is 2.5, which rounds
    // up to 110 and is then held at 100.
    EXPECT_EQ (range.snapToLegalValue (64.0f), 50.0f);
    EXPECT_EQ (range.snapToLegalValue (95.0f), 100.0f);
    EXPECT_EQ (range.snapToLegalValue (range.convertFrom0to1 (1.0f)), 100.0f);
    EXPECT_EQ (range.snapToLegalValue (-100.0f), 20.0f);

    const auto continuous = palvex::getNormalisableRangeExp (20.0f, 100.0f, 0.0f);
    EXPECT_EQ (continuous.snapToLegalValue (150.0f), 100.0f);
    EXPECT_EQ (continuous.snapToLegalValue (1.0f), 20.0f);
}

TEST (FastLn, StaysCloseToTheNaturalLogarithm)
{
    for (auto x : {0.001f, 0.5f, 1.0f, 2.0f, 20.0f, 632.4554f, 20000.0f, 1.0e6f})
        EXPECT_NEAR (palvex::fastLn (x), std::log (x), 2.0e-4f) << x;
}
} // namespace
