#include "engine/common/EngineRandom.h"

namespace sampler2
{
juce::Random& EngineRandom::forLayerColours() noexcept
{
    thread_local juce::Random random;
    return random;
}

juce::Random& EngineRandom::forNoteGroups() noexcept
{
    thread_local juce::Random random;
    return random;
}

void EngineRandom::seedThisThread (juce::int64 seed) noexcept
{
    forLayerColours().setSeed (seed);
    // A different seed, so a note's group draws do not repeat the colour draws.
    forNoteGroups().setSeed (seed ^ 0x5DEECE66DLL);
}
} // namespace sampler2
