#pragma once

#include <string>

namespace Tunings
{
/** Where a scale lies on the keyboard: consecutive keys play consecutive degrees, the middle
    note plays the root, and the reference note sounds at the reference frequency. */
struct KeyboardMapping
{
    /** The root on note 60, which sounds at its equal-tempered 261.6256 Hz. */
    KeyboardMapping();

    std::string name;
    int middleNote = 60;
    int referenceNote = 60;
    double referenceFrequency;
};
} // namespace Tunings
