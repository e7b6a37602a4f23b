#pragma once

#include <juce_core/juce_core.h>

namespace sampler2
{
/** The engine's random generators, one set per thread: JUCE's shared system generator has no
    lock, and mappings are read and notes started on several threads at once. Each generator
    is seeded randomly on its first use in a thread; an offline render seeds its own thread's
    set, so the same input always gives the same output. */
class EngineRandom
{
  public:
    /** Colours of layers made without one. */
    static juce::Random& forLayerColours() noexcept;

    /** The note group a note plays in a layer that picks its groups at random. */
    static juce::Random& forNoteGroups() noexcept;

    /** Seeds every generator of the calling thread; each draws its own sequence. */
    static void seedThisThread (juce::int64 seed) noexcept;
};
} // namespace sampler2
