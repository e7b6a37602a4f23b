#pragma once

#include "app/QuitSignals.h"
#include "app/StandaloneMidiInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class StandaloneFilterWindow;
}

/** The standalone application: JUCE's standalone window, with its own title bar and Options
    menu, around the plugin's processor, plus what the platform's wrapper lacks here: MIDI
    in over JACK, and SIGTERM and SIGINT taking the same road as closing the window, so the
    settings file is written with the processor's state either way. */
class StandaloneApp final : public juce::JUCEApplication
{
  public:
    StandaloneApp();
    ~StandaloneApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

  private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<StandaloneMidiInput> midiInput;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
