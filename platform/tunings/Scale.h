#pragma once

#include <string>
#include <vector>

namespace Tunings
{
/** One degree of a scale, as one pitch line of Scala text gives it. */
struct Tone
{
    std::string text;   // the pitch as written: "701.955", "3/2" or "2"
    double cents = 0.0; // above the scale's root
    bool isRatio = false;
};

/** A scale: its degrees above the root, the last of which is the period (usually the octave).
    The root itself (1/1) is implicit, as in Scala files. */
struct Scale
{
    /** Twelve-tone equal temperament. */
    Scale();

    std::string name;        // not part of Scala text: callers name a scale after its file
    std::string description; // the Scala description line
    std::string rawText;     // the Scala text the scale was read from
    std::vector<Tone> tones;

    int getNumDegrees() const noexcept { return static_cast<int> (tones.size()); }
    double getPeriodCents() const noexcept { return tones.empty() ? 0.0 : tones.back().cents; }
};

/** Reads the text of a Scala ".scl" file. Throws TuningError naming the line that is wrong. */
Scale parseSCLData (const std::string& text);
} // namespace Tunings
