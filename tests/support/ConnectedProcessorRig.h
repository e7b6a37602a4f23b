#pragma once

#include "framework/webui/ConnectedProcessor.h"
#include "tests/support/RecordingConnection.h"
#include "tests/support/TempDir.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace testing_support
{
/** A connected processor on a recording connection, with a stereo output and its product
    hooks settable by the test. Derived test processors register their own attachments with
    addUIAttachment in their constructors, as products do. */
class TestConnectedProcessor : public palvex::ConnectedProcessor
{
  public:
    static BusesProperties stereoOutput()
    {
        return BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    }

    TestConnectedProcessor (std::unique_ptr<palvex::UIConnection> connection,
                            const juce::String& declarations,
                            const palvex::ParameterLoader& loader = palvex::ParameterLoader())
        : ConnectedProcessor (std::move (connection), declarations, loader, stereoOutput())
    {
    }

    Preset::Availability isPresetAvailable (Preset& preset) override
    {
        return availability ? availability (preset) : std::nullopt;
    }

    /** One block on the calling thread, as the audio thread runs it. */
    void runBlock (int numSamples = 64)
    {
        juce::AudioBuffer<float> buffer (getTotalNumOutputChannels(), numSamples);
        juce::MidiBuffer midi;
        processBlock (buffer, midi);
    }

    /** One block on a thread of its own. */
    void runBlockOnAudioThread (int numSamples = 64)
    {
        std::thread audio ([this, numSamples] { runBlock (numSamples); });
        audio.join();
    }

    std::function<Preset::Availability (Preset&)> availability;
};

/** bypass; gain in dB (-60..12, steps of 0.01); tone (-12..12 in whole steps); mode with a
    choice config ("soft", "hard") and a percent config (0..4, default 0.5); voices, internal
   (1..128); fine (0..1 with a tiny step). */
constexpr const char* rigDeclarations =
    "bypass: {name: bypass, type: toggle}\n"
    "gain:\n"
    "  name: gain\n"
    "  type: db\n"
    "  range: {min: -60, max: 12, step: 0.01}\n"
    "  default: 0\n"
    "tone: {name: tone, range: {min: -12, max: 12, step: 1}}\n"
    "mode:\n"
    "  name: mode\n"
    "  configs:\n"
    "    pick: {type: choice, choices: [soft, hard]}\n"
    "    level: {type: percent, range: {min: 0, max: 4}, "
    "default: 0.5}\n"
    "voices:\n"
    "  name: voices\n"
    "  internal: true\n"
    "  range: {min: 1, max: 128, step: 1}\n"
    "  default: 64\n"
    "fine: {name: fine, range: {min: 0, max: 1, step: 0.000001}}\n";

/** A temporary home, and a connected processor built in it on a recording connection:

        ConnectedProcessorRig rig;                       // or rig (declarations); prepared
        auto response = rig.call ("juce_getPluginParameters");
        rig.processor->runBlock();
        for (const auto& call : rig.connection.takeEvaluatedCalls()) ...

    Members go in reverse order: the processor (and with it the connection) before the home. */
struct ConnectedProcessorRig
{
    explicit ConnectedProcessorRig (const juce::String& declarations = rigDeclarations)
    {
        rebuild (declarations);
    }

    /** A new processor and connection in the same home; the old ones go first, and with
        them the shared resources, which save the configuration. */
    void rebuild (const juce::String& declarations = rigDeclarations)
    {
        processor.reset();
        auto recording = std::make_unique<RecordingConnection>();
        connectionPointer = recording.get();
        processor = std::make_unique<TestConnectedProcessor> (std::move (recording), declarations);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 64;

    /** The processor's connection, which the processor owns. */
    RecordingConnection& connection() const { return *connectionPointer; }

    /** The Response of a page call with arguments given as a JSON array text. */
    choc::value::Value call (const std::string& name, const std::string& jsonArguments = "[]")
    {
        return connection().call (name, jsonArguments);
    }

    /** The "data" of a call that must answer "ok". */
    choc::value::Value callOk (const std::string& name, const std::string& jsonArguments = "[]")
    {
        return connection().callOk (name, jsonArguments);
    }

    /** The "error" of a call that must answer "error". */
    std::string callError (const std::string& name, const std::string& jsonArguments = "[]")
    {
        return connection().callError (name, jsonArguments);
    }

    /** The texts of the page calls queued since the last take, in delivery order. */
    std::vector<std::string> takeCallTexts() { return connection().takeCallTexts(); }

    juce::File getPresetsFolder() const { return processor->getResources().getPresetsFolder(); }

    TempHome home;
    std::unique_ptr<TestConnectedProcessor> processor;

  private:
    RecordingConnection* connectionPointer = nullptr;
};
} // namespace testing_support
