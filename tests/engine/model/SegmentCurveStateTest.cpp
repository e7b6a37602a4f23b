/*
 * Checks that a velocity curve survives being written as a state and read back, and how it is read
 * from JSON written by hand. Most tests go through JSON text and not just the in-memory value, so
 * number formatting is covered too. Coordinates are read leniently, but a missing or wrongly
 * shaped object throws.
 */
#include "engine/model/SegmentCurve.h"
#include "platform/choc/Json.h"

#include <gtest/gtest.h>

namespace
{
SegmentCurve readCurve (const std::string& json)
{
    return SegmentCurve::fromState (choc::json::parse (json));
}

// Returns the message of the error, or "no error" when reading succeeds, so that an unexpected
// success shows up as a plain text mismatch.
std::string errorOf (const std::string& json)
{
    try
    {
        readCurve (json);
    }
    catch (const choc::value::Error& e)
    {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST (SegmentCurveState, DefaultCurveIsWrittenAsOneStraightSegment)
{
    const auto state = SegmentCurve().getState();
    const auto segments = state["segments"];
    ASSERT_EQ (segments.size(), 1u);
    EXPECT_EQ (segments[0]["start"]["x"].getFloat32(), 0.0f);
    EXPECT_EQ (segments[0]["start"]["y"].getFloat32(), 0.0f);
    EXPECT_EQ (segments[0]["end"]["x"].getFloat32(), 1.0f);
    EXPECT_EQ (segments[0]["end"]["y"].getFloat32(), 1.0f);
    EXPECT_EQ (segments[0]["control"]["x"].getFloat32(), 0.5f);
    EXPECT_EQ (segments[0]["control"]["y"].getFloat32(), 0.5f);
    // Ties the written form to the reader: the text of a default curve must give an equal curve
    // again.
    EXPECT_EQ (readCurve (choc::json::toString (state)), SegmentCurve());
}

TEST (SegmentCurveState, RoundTripKeepsPointsAndValues)
{
    const SegmentCurve curve ({Segment ({0, 0}, {0.4f, 0.7f}, {0.1f, 0.5f}),
                               Segment ({0.4f, 0.7f}, {1, 1}, {0.8f, 0.75f})});
    const auto back = readCurve (choc::json::toString (curve.getState()));
    EXPECT_EQ (back, curve);
    // Exact comparison is intended, since equal points must lead to equal lookup tables.
    for (float x = 0.0f; x <= 1.0f; x += 0.01f)
        EXPECT_EQ (back.getValue (x), curve.getValue (x));
}

TEST (SegmentCurveState, SegmentsAreSortedAndTheFirstOfEqualStartsWins)
{
    // The starts come as 0.5, 0, 0.5. Sorting puts 0 first, and the third segment is dropped
    // because its start x is taken. The surviving start y of 0.5, not 0.1, tells which one stayed.
    const auto curve = readCurve (R"({"segments": [
        {"start": {"x": 0.5, "y": 0.5}, "end": {"x": 1, "y": 1}, "control": {"x": 0.7, "y": 0.7}},
        {"start": {"x": 0, "y": 0}, "end": {"x": 0.5, "y": 0.5}, "control": {"x": 0.2, "y": 0.2}},
        {"start": {"x": 0.5, "y": 0.1}, "end": {"x": 0.9, "y": 0.1}, "control": {"x": 0.6, "y": 0.1}}]})");
    const auto state = curve.getState();
    const auto written = state["segments"];
    ASSERT_EQ (written.size(), 2u);
    EXPECT_EQ (written[0]["start"]["x"].getFloat32(), 0.0f);
    EXPECT_EQ (written[1]["start"]["y"].getFloat32(), 0.5f);
}

TEST (SegmentCurveState, PointsAreReadLenientlyAndClamped)
{
    const auto curve = readCurve (R"({"segments": [
        {"start": {}, "end": {"x": 1.5, "y": -0.2}, "control": {"x": "0.25", "y": true}}]})");
    const auto& s = curve.getSegments().front();
    // Missing coordinates read as 0.
    EXPECT_EQ (s.start, (CurvePoint{0, 0}));
    // 1.5 and -0.2 are clamped to 1 and 0.
    EXPECT_EQ (s.end, (CurvePoint{1, 0}));
    // Digit text is converted, and true counts as 1.
    EXPECT_EQ (s.control, (CurvePoint{0.25f, 1}));
}

TEST (SegmentCurveState, StructuralFaultsThrow)
{
    EXPECT_EQ (errorOf ("3"), "This type is not an object");
    EXPECT_EQ (errorOf ("{}"), "This type doesn't have sub-elements");
    EXPECT_EQ (errorOf (R"({"segments": [3]})"), "This type is not an object");
    // A missing control point fails just like one that is not an object.
    EXPECT_EQ (errorOf (R"({"segments": [{"start": {}, "end": {}}]})"),
               "This type is not an object");
    EXPECT_EQ (errorOf (R"({"segments": [{"start": 1, "end": {}, "control": {}}]})"),
               "This type is not an object");
    // An empty list is no fault, unlike the missing one above.
    EXPECT_TRUE (readCurve (R"({"segments": []})").getSegments().empty());
}
