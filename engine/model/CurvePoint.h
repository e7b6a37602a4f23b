#pragma once

/** A point of the velocity-curve plane: input velocity x, output velocity y. */
struct CurvePoint
{
    float x = 0.0f;
    float y = 0.0f;

    bool operator== (const CurvePoint&) const = default;
};
