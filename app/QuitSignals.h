#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns SIGTERM and SIGINT into the application's normal quit on the message thread, so a
    quit asked for by the system saves the state as closing the window does. The handler only
    sets a lock-free flag; a timer on the message thread picks it up. A second signal, once
    the first was taken, ends the process at once as it would without this.

    Message thread only; one at a time. */
class QuitSignals : private juce::Timer
{
  public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals() override;

    static constexpr int pollIntervalMs = 50;

  private:
    void timerCallback() override;

    std::function<void()> onQuitRequested;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};
