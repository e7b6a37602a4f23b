/*
 * Runs the plugin's processor as a desktop application. Startup creates the quit signals, then the
 * JACK input, then the window; shutdown releases the window first and writes the settings last. A
 * quit request stores the processor's state, closes open modal dialogs and asks again, and leaves
 * the message loop once none is open.
 */
#include "app/StandaloneApp.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

StandaloneApp::StandaloneApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    // On Linux the settings file is thus ~/.config/ followed by the application name and
    // .settings.
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

StandaloneApp::~StandaloneApp() = default;

const juce::String StandaloneApp::getApplicationName()
{
    return juce::CharPointer_UTF8 (JucePlugin_Name);
}

const juce::String StandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }

void StandaloneApp::initialise (const juce::String&)
{
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
    midiInput = std::make_unique<StandaloneMidiInput> (getApplicationName());

    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (
        juce::ResizableWindow::backgroundColourId);
    // The final false leaves appProperties as owner of the settings, which the window only
    // borrows, so appProperties must outlive it.
    mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
        getApplicationName(), background, appProperties.getUserSettings(), false);
    mainWindow->setVisible (true);
}

void StandaloneApp::shutdown()
{
    mainWindow = nullptr;
    // After the window: no processor reads the input any more.
    midiInput = nullptr;
    quitSignals = nullptr;
    // savePluginState only sets a value in these settings; changes still pending reach the disk
    // here.
    appProperties.saveIfNeeded();
}

void StandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    // A modal dialog (the Audio/MIDI settings, a file chooser) is closed first.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Cancelled dialogs close asynchronously, through later messages. Returning to the message
        // loop for 100 ms lets them finish before the window they belong to is torn down.
        juce::Timer::callAfterDelay (100,
                                     []
                                     {
                                         // Looked up afresh rather than captured, as the
                                         // application may be gone when the delay ends.
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
        return;
    }

    quit();
}

juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }
