/*
 * Checks the values a segment curve gives, which come from a lookup table held by each segment and
 * not from solving the Bezier at every call. An input belongs to a segment when it lies above the
 * start x and not above the end x; outside all segments the result is 1. The tests cover the
 * table's edges, gaps, clamping, insertion order and the explicit reload needed after points are
 * edited.
 */
#include "engine/model/SegmentCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
Segment segment (CurvePoint start, CurvePoint end, CurvePoint control)
{
    return {start, end, control};
}

// The true quadratic Bezier y where its x meets the input, by bisection on t.
float exactBezier (const Segment& s, float x)
{
    // The same polynomial serves for x and y, with t as the shared parameter.
    auto at = [] (float a, float b, float c, float t)
    { return (1 - t) * (1 - t) * a + 2 * (1 - t) * t * b + t * t * c; };
    // Sixty halvings are more than a float can resolve. The search relies on x rising with t,
    // which holds when the control x lies between the two ends.
    float lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i)
    {
        const auto mid = (lo + hi) / 2;
        (at (s.start.x, s.control.x, s.end.x, mid) < x ? lo : hi) = mid;
    }
    return at (s.start.y, s.control.y, s.end.y, lo);
}
} // namespace

TEST (SegmentCurve, DefaultCurveGivesItsDocumentedValues)
{
    const SegmentCurve curve;
    EXPECT_FLOAT_EQ (curve.getValue (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (curve.getValue (1.0f), 0.984375f); // table entry 63, not the value at 1
    EXPECT_FLOAT_EQ (curve.getValue (0.0f), 1.0f);      // 0 is not above the segment's start
    ASSERT_EQ (curve.getSegments().size(), 1u);
    const auto& table = curve.getSegments().front().getTable();
    EXPECT_EQ (table.size(), 65u);
    // The last entry repeats the one before it, which is why x = 1 gives 63/64 = 0.984375.
    EXPECT_EQ (table[64], table[63]);
}

TEST (SegmentCurve, EmptyCurveMapsEverythingToOne)
{
    const SegmentCurve curve (std::vector<Segment>{});
    for (auto x : {0.0f, 0.3f, 1.0f})
        EXPECT_EQ (curve.getValue (x), 1.0f);
}

TEST (SegmentCurve, BentSegmentFollowsTheBezierWithinTheSearchTolerance)
{
    const auto bent = segment ({0, 0}, {1, 1}, {0.1f, 0.9f});
    const SegmentCurve curve ({bent});
    // The wide tolerance allows for the approximate table; the ends are left out.
    for (float x = 0.05f; x < 0.95f; x += 0.05f)
        EXPECT_NEAR (curve.getValue (x), exactBezier (bent, x), 0.05f) << "x " << x;
    EXPECT_GT (curve.getValue (0.2f), 0.5f); // a strongly bent curve, not the straight line
}

TEST (SegmentCurve, InputsOutsideEverySegmentGiveOne)
{
    const SegmentCurve curve ({segment ({0, 0}, {0.4f, 0.4f}, {0.2f, 0.2f}),
                               segment ({0.6f, 0.6f}, {1, 1}, {0.8f, 0.8f})});
    EXPECT_EQ (curve.getValue (0.5f), 1.0f);          // in the gap
    EXPECT_LT (curve.getValue (0.3f), 0.35f);         // inside the first
    EXPECT_EQ (curve.getValue (0.6f), 1.0f);          // the second's start is not in it
    EXPECT_NEAR (curve.getValue (0.7f), 0.7f, 0.02f); // inside the second

    // Start 0.8 lies right of end 0.2, so no input can be above the start and within the end, and
    // the curve behaves as if empty.
    const SegmentCurve backwards ({segment ({0.8f, 0.2f}, {0.2f, 0.9f}, {0.5f, 0.5f})});
    for (auto x : {0.1f, 0.5f, 0.9f})
        EXPECT_EQ (backwards.getValue (x), 1.0f);
}

TEST (SegmentCurve, TableEntriesBelowALaterStartHoldItsStartValue)
{
    const SegmentCurve curve ({segment ({0, 0}, {0.5f, 0.5f}, {0.25f, 0.25f}),
                               segment ({0.5f, 0.8f}, {1, 1}, {0.75f, 0.9f})});
    // Just past the shared x of 0.5 the second segment applies, and its table must already hold
    // the start value 0.8 there, not a value from before its start.
    EXPECT_NEAR (curve.getValue (0.501f), 0.8f, 0.01f);
    EXPECT_NEAR (curve.getValue (0.5f), 0.5f, 0.01f); // still the first segment
}

TEST (SegmentCurve, ResultsAreClampedToTheUnitRange)
{
    // With control x at 0.5, x equals t. At 0.5 the raw y is 0.125 + 1.5 + 0.25 = 1.875 here and
    // -1.375 in the other curve, so both need the clamp.
    const SegmentCurve over ({segment ({0, 0.5f}, {1, 1}, {0.5f, 3.0f})});
    const SegmentCurve under ({segment ({0, 0}, {1, 0.5f}, {0.5f, -3.0f})});
    for (float x = 0.05f; x <= 1.0f; x += 0.05f)
    {
        EXPECT_LE (over.getValue (x), 1.0f);
        EXPECT_GE (under.getValue (x), 0.0f);
    }
    EXPECT_EQ (over.getValue (0.5f), 1.0f);
    EXPECT_EQ (under.getValue (0.5f), 0.0f);
}

TEST (SegmentCurve, SegmentsBuiltOutsideTheUnitSquareNeverReadOutsideTheTable)
{
    // This segment accepts inputs from above -1 up to 3, but the table covers only 0..1. At 64
    // steps per unit, 2.5 would mean entry 160 of 65, so the index must be limited to 0..63.
    const SegmentCurve wide ({segment ({-1, 0}, {3, 1}, {1, 0.5f})});
    const auto& table = wide.getSegments().front().getTable();
    EXPECT_EQ (wide.getValue (2.5f), table[63]);
    EXPECT_EQ (wide.getValue (-0.5f), table[0]);
}

TEST (SegmentCurve, KeepsSegmentsAscendingAndOnePerStart)
{
    // Insertion returns false for a start x already present and leaves the curve unchanged.
    SegmentCurve curve (std::vector<Segment>{});
    EXPECT_TRUE (curve.insert (segment ({0.5f, 0.5f}, {1, 1}, {0.7f, 0.7f})));
    EXPECT_TRUE (curve.insert (segment ({0, 0}, {0.5f, 0.5f}, {0.2f, 0.2f})));
    EXPECT_FALSE (curve.insert (segment ({0.5f, 0.1f}, {0.9f, 0.2f}, {0.6f, 0.1f})));
    ASSERT_EQ (curve.getSegments().size(), 2u);
    EXPECT_EQ (curve.getSegments()[0].start.x, 0.0f);
    EXPECT_EQ (curve.getSegments()[1].start, (CurvePoint{0.5f, 0.5f})); // the first one stays
}

TEST (SegmentCurve, ChangedPointsTakeEffectOnReloadAndCopiesKeepTheirOwnTable)
{
    auto s = segment ({0, 0}, {1, 1}, {0.5f, 0.5f});
    const auto original = s.getTable();
    const auto copy = s;
    // Writing a point does not touch the table. Until reloadTable runs, the segment still gives
    // its old values.
    s.control = {0.1f, 0.9f};
    EXPECT_EQ (s.getTable(), original);
    s.reloadTable();
    EXPECT_NE (s.getTable(), original);
    EXPECT_EQ (copy.getTable(), original);

    const auto f = Segment::createBezierCurve (s.start, s.end, s.control, Segment::resolution);
    // Stops at 64 because the last table entry is a copy and not a computed value.
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ (f (i), s.getTable()[i]);
}
