#pragma once

#include "framework/core/Resources.h"
#include "framework/webui/ChocBrowserComponent.h"
#include "framework/webui/WebUIConnection.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace palvex
{
class WebProcessor;

/** The plugin window: the page in a web view, on the page's own loading colour until the page
    shows. It opens at the size kept in the configuration ("defaultWidth", "defaultHeight",
    else the processor's default), resizes as the processor says, keeps every new size in
    the configuration, and opens the file chooser the page asks for.

    Message thread only. */
class WebUIPluginEditor : public juce::AudioProcessorEditor, public WebUIConnection::Listener
{
  public:
    /** #EAE5DB, the page's own background while it loads. */
    static constexpr juce::uint32 loadingColour = 0xffeae5db;

    /** Throws what building the web view throws. */
    explicit WebUIPluginEditor (WebProcessor& processor);
    ~WebUIPluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void fileOpenerRequested (const juce::String& filePatterns) override;

    ChocBrowserComponent& getBrowser() noexcept { return browser; }
    juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }

  private:
    void applyStoredSize (WebProcessor& processor);
    void saveSize();

    WebUIConnection& connection;
    ChocBrowserComponent browser;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::SharedResourcePointer<Resources> resources;
    bool savingFails = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebUIPluginEditor)
};
} // namespace palvex
