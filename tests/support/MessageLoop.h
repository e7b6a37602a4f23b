#pragma once

#include <functional>

namespace testing_support
{
/** Runs JUCE's message loop on the calling (message) thread until the condition holds or the
    time runs out; returns whether the condition held. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs JUCE's message loop for about the given time. */
void pumpMessagesFor (int milliseconds);
} // namespace testing_support
