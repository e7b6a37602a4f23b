#pragma once

#include "engine/model/CurvePoint.h"

#include <array>
#include <cstddef>
#include <functional>

/** One quadratic Bezier piece of the velocity curve with its lookup table.

    The table is held inline rather than on the heap, so copying a segment copies its values
    (the same ones a rebuild would give) and never allocates. */
class Segment
{
  public:
    static constexpr int resolution = 64;
    static constexpr std::size_t tableSize = resolution + 1;
    using Table = std::array<float, tableSize>;

    /** Builds the table at once. */
    Segment (CurvePoint start, CurvePoint end, CurvePoint control);

    /** Rebuilds the table from the current points. */
    void reloadTable();

    /** A function from table index i to the segment's value at x = i / resolution. */
    static std::function<float (std::size_t)>
    createBezierCurve (CurvePoint start, CurvePoint end, CurvePoint control, int resolution);

    /** The segment's value at x, found by searching the Bezier parameter. */
    static float valueAt (CurvePoint start, CurvePoint end, CurvePoint control, float x) noexcept;

    const Table& getTable() const noexcept { return table; }

    /** Segments are ordered, and counted equal, by start.x alone. */
    bool operator<(const Segment& other) const noexcept { return start.x < other.start.x; }

    CurvePoint start;
    CurvePoint end;
    CurvePoint control;

  private:
    Table table{};
};
