#pragma once

#include "engine/model/Segment.h"
#include "platform/choc/Value.h"

#include <vector>

/** The velocity curve: quadratic Bezier segments ordered by their start, at most one per
    start.x. Every note passes through the sampler's curve and the mapping's.

    Segments live in a sorted vector rather than a tree: evaluation walks contiguous memory,
    and a copy is one allocation. getValue allocates nothing and may run on the audio thread;
    a curve has no lock, so replace one only where nothing evaluates it. */
class SegmentCurve
{
  public:
    /** The default curve: one straight segment from (0, 0) to (1, 1). */
    SegmentCurve();

    /** A curve of the given segments; a later segment with an equal start.x is dropped. */
    explicit SegmentCurve (const std::vector<Segment>& segments);

    /** Maps a normalised velocity to a new one in [0, 1]; 1 where no segment holds x. */
    float getValue (float x) const noexcept;

    const std::vector<Segment>& getSegments() const noexcept { return segments; }

    /** Adds a segment unless one with the same start.x is there; returns whether it was added. */
    bool insert (const Segment& segment);

    /** {"segments": [{"start": {"x", "y"}, "end": ..., "control": ...}, ...]}, ascending. */
    choc::value::Value getState() const;

    /** Reads the form getState writes; points are clamped to [0, 1]. An empty "segments" gives
        a curve with no segment. Throws choc::value::Error on a structural fault. */
    static SegmentCurve fromState (const choc::value::ValueView& state);

    /** Equal when the segments' points are; the tables follow from them. */
    bool operator== (const SegmentCurve& other) const noexcept;

  private:
    std::vector<Segment> segments; // ascending start.x
};

/** Reads one {"x", "y"} point, each coordinate a number clamped to [0, 1], 0 when missing. */
CurvePoint pointFromState (const choc::value::ValueView& state);
