#include "engine/SegmentCurve.h"

#include <algorithm>

SegmentCurve::SegmentCurve()
{
    segments.emplace_back (CurvePoint{0, 0}, CurvePoint{1, 1}, CurvePoint{0.5f, 0.5f});
}

SegmentCurve::SegmentCurve (const std::vector<Segment>& source)
{
    for (const auto& segment : source)
        insert (segment);
}

bool SegmentCurve::insert (const Segment& segment)
{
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
        const auto n = (int)table.size() - 2;
        // Segments built in code may reach outside [0, 1]; keep the look-up inside the table.
        const auto p = std::clamp (x * (float)n, 0.0f, (float)n);
        const auto i = (int)p;
        const auto f = p - (float)i;
        const auto y = table[(size_t)i] + (table[(size_t)i + 1] - table[(size_t)i]) * f;
        return std::clamp (y, 0.0f, 1.0f);
    }
    return 1.0f;
}
