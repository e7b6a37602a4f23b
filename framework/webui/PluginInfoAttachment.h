#pragma once

#include "framework/core/Processor.h"
#include "framework/webui/UIAttachment.h"

namespace palvex
{
/** What the page is running in: the product's name, version and slug, the plugin format, the
    operating system, the build flags, a random identifier of this run, the CPU load and the
    time the product was open in earlier runs; and opening a web address in the browser. */
class PluginInfoAttachment : public UIAttachment, private juce::ChangeListener, private juce::Timer
{
  public:
    static constexpr const char* productName = "quorlin piano lite";
    static constexpr const char* productVersion = "1.0.7";
    static constexpr const char* productSlug = "quorlin-lite";
    /** Opened by "juce_openURL" when the page passes no text. */
    static constexpr const char* makerAddress = "https://www.palvex.com";
    static constexpr int timerIntervalMs = 100;

    PluginInfoAttachment (UIConnection& connection, Processor& processor);
    ~PluginInfoAttachment() override;

    void addBindings() override;

    /** The plugin format's name for the page; "" for a format it has no name for. */
    static juce::String getWrapperTypeName (juce::AudioProcessor::WrapperType type);

    /** "windows", "macOS", or the operating system's own name ("Linux"). */
    static juce::String getPlatformName();

  private:
    void timerCallback() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Processor& processor;
    const juce::Uuid uuid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginInfoAttachment)
};
} // namespace palvex
