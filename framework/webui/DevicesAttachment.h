#pragma once

#include "framework/webui/UIAttachment.h"

#include <juce_events/juce_events.h>

namespace palvex
{
/** The page's device functions, the millisecond clock and the version texts. Devices are set
    up in the standalone wrapper's own settings dialog, so every device function answers
    with the void value and changes nothing. Registered after the plugin-information
    attachment, whose "juce_getCurrentVersion" and "juce_getDebugVersionString" it replaces. */
class DevicesAttachment : public UIAttachment, public juce::ChangeListener, private juce::Timer
{
  public:
    static constexpr int timerIntervalMs = 100;

    explicit DevicesAttachment (UIConnection& connection);
    ~DevicesAttachment() override;

    void addBindings() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** " ", the branch unless it is "master" or "main", "#" and the hash, "!" when dirty is
        given, then " (" date ")". */
    static juce::String getDebugVersionString (const char* branch, const char* shortHash,
                                               const char* dirty, const char* buildDate);

  private:
    void timerCallback() override { stopTimer(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevicesAttachment)
};
} // namespace palvex
