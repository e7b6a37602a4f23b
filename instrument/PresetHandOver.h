#pragma once

#include "framework/core/Preset.h"

#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

/** Presets that reach the instrument on the audio thread, passed on to the message thread,
    which does every step of loading them. The newest one handed over wins; one not yet taken
    is replaced. The audio thread neither allocates nor frees here: it moves a preset into a
    shell made beforehand, and shells come back to the message thread to be emptied.

    hand: one thread at a time (the audio thread). take: the message thread. */
class PresetHandOver
{
  public:
    static constexpr int numShells = 8;

    PresetHandOver();
    ~PresetHandOver();

    /** Moves the preset into a free shell and makes it the newest. False, with the preset
        left to the caller, when every shell is in use (the message thread has not taken
        the last numShells presets yet). */
    bool hand (Preset& preset) noexcept;

    /** Message thread: the newest preset handed over since the last call, if any. Shells of
        presets replaced before they were taken are emptied here. */
    std::optional<Preset> take();

  private:
    std::vector<std::unique_ptr<Preset>> shells;
    std::atomic<Preset*> newest{nullptr};
    moodycamel::ReaderWriterQueue<Preset*> freeShells{numShells};     // message -> hand
    moodycamel::ReaderWriterQueue<Preset*> replacedShells{numShells}; // hand -> message

    void recycle (Preset* shell);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetHandOver)
};
