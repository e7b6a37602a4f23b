#include "engine/model/Segment.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float initialStep = 0.25f;
constexpr float tolerance = 0.01f;
constexpr int maxEvaluations = 100;

float quadratic (float from, float via, float to, float t) noexcept
{
    const auto a = from + (via - from) * t;
    const auto b = via + (to - via) * t;
    return a + (b - a) * t;
}
} // namespace

Segment::Segment (CurvePoint startPoint, CurvePoint endPoint, CurvePoint controlPoint)
    : start (startPoint), end (endPoint), control (controlPoint)
{
    reloadTable();
}

float Segment::valueAt (CurvePoint s, CurvePoint e, CurvePoint c, float x) noexcept
{
    if (x <= s.x)
        return s.y;
    if (x >= e.x)
        return e.y;

    // A step search rather than solving the quadratic: the first guess is the linear one, the
    // first evaluation is one step past it, and t is never raised above 1.
    auto t = (x - s.x) / (e.x - s.x);
    auto step = initialStep;
    for (int evaluation = 0; evaluation < maxEvaluations; ++evaluation)
    {
        const auto u = t + step;
        const auto error = quadratic (s.x, c.x, e.x, u) - x;
        t = std::min (u, 1.0f);
        if (std::abs (error) <= tolerance)
            break;
        const auto size = (u > 1.0f || std::abs (error) <= std::abs (step)) ? std::abs (step) / 2
                                                                            : std::abs (step);
        step = error > 0 ? -size : size;
    }
    return quadratic (s.y, c.y, e.y, t);
}

std::function<float (std::size_t)> Segment::createBezierCurve (CurvePoint s, CurvePoint e,
                                                               CurvePoint c, int curveResolution)
{
    return [s, e, c, curveResolution] (std::size_t i)
    { return valueAt (s, e, c, (float)i / (float)curveResolution); };
}

void Segment::reloadTable()
{
    // Same values as createBezierCurve's function, without its allocation.
    Table fresh{};
    for (std::size_t i = 0; i < tableSize - 1; ++i)
        fresh[i] = valueAt (start, end, control, (float)i / (float)resolution);
    // The last entry repeats the one before it rather than holding the value at x = 1.
    fresh[tableSize - 1] = fresh[tableSize - 2];
    table = fresh;
}
