#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace sampler2
{
/** Per layer index, where a layer that takes its note groups or pedal sounds in turn stands.
    Kept across mappings: the counters belong to the index, not to a layer.

    The audio thread only reads and steps counters. Counters for a mapping's layers are made
    when the mapping is prepared, on the preparing thread and under the note-state lock, so no
    counter is ever created while audio renders. */
class CycleCounters
{
  public:
    static constexpr int initialLayers = 8;

    CycleCounters();

    /** Any thread but the audio thread, under the note-state lock: makes counters, at 0, for
        the layer indices up to numLayers - 1. */
    void makeCountersFor (int numLayers);

    /** Any thread: whether the layer indices up to numLayers - 1 have their counters. */
    bool covers (int numLayers) const noexcept { return numLayers <= numCounters.load(); }

    /** Audio thread: the next of numGroups note groups, counting from the one after the last;
        the first call gives 1 (or 0 with a single group). A layer without a counter starts
        from 0 every time. */
    int nextGroup (int layerIndex, int numGroups) noexcept;

    /** Audio thread: the counter stepped by one, for a pedal layer; the caller takes it modulo
        its number of sounds. */
    int nextSound (int layerIndex) noexcept;

    /** The counter's value, 0 for an index without one. */
    int get (int layerIndex) const noexcept;

  private:
    std::vector<int> counters;
    std::atomic<int> numCounters{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CycleCounters)
};
} // namespace sampler2
