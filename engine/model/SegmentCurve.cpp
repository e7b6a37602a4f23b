/*
 * Maps an input velocity to an output velocity through a list of Bezier segments kept sorted by
 * start.x, with no two starting at the same x. The constructor from a list and fromState both add
 * through insert, which keeps that order. A look-up finds the first segment that covers x and
 * interpolates in its prebuilt table. Only the points are saved, and constructing each Segment on
 * reading builds its table again.
 */
#include "engine/model/SegmentCurve.h"

#include "engine/model/StateReading.h"

#include <algorithm>

SegmentCurve::SegmentCurve()
{
    // A control point midway between the ends makes the piece a straight line, so output follows
    // input.
    segments.emplace_back (CurvePoint{0, 0}, CurvePoint{1, 1}, CurvePoint{0.5f, 0.5f});
}

SegmentCurve::SegmentCurve (const std::vector<Segment>& source)
{
    for (const auto& segment : source)
        insert (segment);
}

bool SegmentCurve::insert (const Segment& segment)
{
    // lower_bound finds the first segment whose start.x is not less than the new one. If that
    // start is not greater either, the two are equal and the segment already there stays. With
    // starts 0 and 0.5, a new 0.25 goes between them and a second 0.5 is refused.
    const auto position = std::lower_bound (segments.begin(), segments.end(), segment);
    if (position != segments.end() && ! (segment < *position))
        return false;
    segments.insert (position, segment);
    return true;
}

float SegmentCurve::getValue (float x) const noexcept
{
    // Half-open: x equal to a segment's start.x is not in that segment.
    for (const auto& segment : segments)
    {
        if (! (segment.start.x < x && x <= segment.end.x))
            continue;

        const auto& table = segment.getTable();
        // The table has 65 entries, so n is 63 and i + 1 is at most 64, the last index. At x = 1,
        // p is 63 and f is 0, and the read of the next entry is still in range.
        const auto n = (int)table.size() - 2;
        // Segments built in code may reach outside [0, 1]; keep the look-up inside the table.
        const auto p = std::clamp (x * (float)n, 0.0f, (float)n);
        const auto i = (int)p;
        const auto f = p - (float)i;
        const auto y = table[(size_t)i] + (table[(size_t)i + 1] - table[(size_t)i]) * f;
        return std::clamp (y, 0.0f, 1.0f);
    }
    // Reached when no segment covers x, as on an empty curve.
    return 1.0f;
}

bool SegmentCurve::operator== (const SegmentCurve& other) const noexcept
{
    // Segment's own ordering looks at start.x alone, so the points are compared one by one. The
    // four-iterator form also makes curves of different lengths unequal.
    return std::equal (segments.begin(), segments.end(), other.segments.begin(),
                       other.segments.end(),
                       [] (const Segment& a, const Segment& b)
                       { return a.start == b.start && a.end == b.end && a.control == b.control; });
}

namespace
{
choc::value::Value pointState (CurvePoint point)
{
    auto state = choc::value::createObject ("CurvePoint");
    state.addMember ("x", point.x);
    state.addMember ("y", point.y);
    return state;
}
} // namespace

choc::value::Value SegmentCurve::getState() const
{
    auto list = choc::value::createEmptyArray();
    for (const auto& segment : segments)
    {
        auto state = choc::value::createObject ("Segment");
        state.addMember ("start", pointState (segment.start));
        state.addMember ("end", pointState (segment.end));
        state.addMember ("control", pointState (segment.control));
        list.addArrayElement (state);
    }
    auto curve = choc::value::createObject ("SegmentCurve");
    curve.addMember ("segments", list);
    return curve;
}

namespace
{
float unitCoordinate (const choc::value::ValueView& state, std::string_view key)
{
    const auto value = stateReading::read (state, key, 0.0f);
    // Limits the value to 0 to 1: -0.2 gives 0 and 1.7 gives 1. NaN fails the comparison and
    // becomes 0, where std::clamp would let it through.
    return value >= 0.0f ? std::min (value, 1.0f) : 0.0f; // NaN too
}
} // namespace

CurvePoint pointFromState (const choc::value::ValueView& state)
{
    stateReading::requireObject (state);
    return {unitCoordinate (state, "x"), unitCoordinate (state, "y")};
}

SegmentCurve SegmentCurve::fromState (const choc::value::ValueView& state)
{
    stateReading::requireObject (state);
    // The empty list selects the constructor that adds nothing. A default curve already has a
    // segment starting at 0, and insert would then refuse the one read from the state.
    SegmentCurve curve (std::vector<Segment>{});
    stateReading::forEachElement (state["segments"],
                                  [&curve] (const choc::value::ValueView& element)
                                  {
                                      stateReading::requireObject (element);
                                      // Segments may come in any order. Of two with the same
                                      // start.x the first is kept, since the result of insert is
                                      // not checked.
                                      curve.insert (Segment (pointFromState (element["start"]),
                                                             pointFromState (element["end"]),
                                                             pointFromState (element["control"])));
                                  });
    return curve;
}
