#pragma once

#include "instrument/PresetManager.h"
#include "instrument/QuorlinProcessor.h"

#include "tests/instrument/RecordedInstrument.h"
#include "tests/instrument/sampler-attachment/SamplerAttachmentRig.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/RecordingWebUIConnection.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMappingFiles.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace presets_test
{
using sampler_attachment_test::BlockThread;
using sampler_attachment_test::sinePoint;

/** The mapping name every mapping of the samples folder has, as the cache takes no other. */
constexpr const char* pianoName = "piano";

/** One layer, named label, with one sound: the mapping that every preset test plays. */
inline sampler2::MappingState oneSoundState (const juce::File& sound, const std::string& label,
                                             const std::string& name = pianoName)
{
    sampler2::LayerNoteGroup group;
    group.soundPoints = group.soundPoints.push_back (sinePoint (sound, 60, 1));
    sampler2::Layer layer (label, "#000000");
    layer.noteGroups = layer.noteGroups.push_back (group);
    return sampler2::MappingState (immer::flex_vector<sampler2::Layer>{}.push_back (layer), name);
}

constexpr double middleC = 261.6255653;

/** A 19-tone equal scale: note 61 plays one nineteenth of an octave above middle C. */
constexpr const char* nineteenTone = "! 19.scl\n19 tone equal\n 19\n!\n"
                                     " 63.15789\n 126.31579\n 189.47368\n 252.63158\n 315.78947\n"
                                     " 378.94737\n 442.10526\n 505.26316\n 568.42105\n 631.57895\n"
                                     " 694.73684\n 757.89474\n 821.05263\n 884.21053\n 947.36842\n"
                                     " 1010.52632\n 1073.68421\n 1136.84211\n 2/1\n";

/** A curve that is not the default one. */
inline SegmentCurve steepCurve()
{
    return SegmentCurve ({Segment ({0.0f, 0.0f}, {1.0f, 1.0f}, {0.9f, 0.1f})});
}

/** A temporary home whose samples folder holds mappings of generated sines, and the
    instrument's processor built in it on a recording web connection, prepared for 48 kHz
    blocks of 64. The blocks run on a thread of the test's when it asks. */
struct PresetFixture : ::testing::Test
{
    static constexpr double sampleRate = 48000.0;

    testing_support::TempHome home;
    std::unique_ptr<QuorlinProcessor> processor;
    testing_support::RecordingWebUIConnection* connection = nullptr;
    std::unique_ptr<BlockThread> audio;

    juce::File samplesFolder() const { return MappingFileManager::getMappingsFolder(); }

    /** A mapping file in the samples folder that plays one sine on note 60. */
    juce::File addMapping (const std::string& fileName, const std::string& label, double hz)
    {
        const auto folder = samplesFolder();
        const auto sound = testing_support::writeSine (
            folder.getChildFile (juce::String (fileName) + ".wav"), hz, 3.0);
        return testing_support::writeMapping (
            folder.getChildFile (juce::String (fileName) + ".sm2"), oneSoundState (sound, label));
    }

    void build()
    {
        audio.reset();
        processor.reset();
        processor = instrument_test::makeRecordedInstrument (connection);
        processor->setRateAndBufferSizeDetails (sampleRate, 64);
        processor->prepareToPlay (sampleRate, 64);
    }

    void startAudio() { audio = std::make_unique<BlockThread> (*processor); }
    void stopAudio() { audio.reset(); }

    void TearDown() override
    {
        audio.reset();
        processor.reset();
    }

    PresetManager& presets() { return processor->getPresetManager(); }
    sampler2::Sampler& sampler() { return processor->getSampler(); }
    testing_support::RecordingConnection& page() { return connection->recording; }

    choc::value::Value callOk (const std::string& name, const std::string& arguments = "[]")
    {
        return page().callOk (name, arguments);
    }

    std::string callError (const std::string& name, const std::string& arguments = "[]")
    {
        return page().callError (name, arguments);
    }

    /** The label (its layer's name) of the mapping the engine plays; "" for none. */
    std::string activeName()
    {
        const auto state = sampler().mappingManager.getCurrentState();
        return state.layers.empty() ? std::string() : std::string (*state.layers[0].name);
    }

    /** Loads a mapping file through the samples-folder cache, as the page does. */
    void loadMappingFile (const juce::File& file)
    {
        const auto mapping = instrument_test::cachedMapping (*processor, file);
        ASSERT_TRUE (mapping.has_value()) << file.getFullPathName();
        processor->getMappingFileAttachment().loadMapping ("test", *mapping);
    }

    juce::File currentFile()
    {
        const auto& job = sampler().getCurrentFileBackedJob();
        return job.has_value() ? job->mapping.file : juce::File();
    }

    bool awaitActive (const std::string& name, int timeoutMs = 10000)
    {
        return testing_support::pumpMessagesUntil ([&] { return activeName() == name; }, timeoutMs);
    }

    /** The first pass over the samples folder has ended and its first mapping is playing. */
    bool awaitStarted (const std::string& firstMapping)
    {
        return testing_support::pumpMessagesUntil (
                   [&] { return processor->getMappingFileManager().firstScanDone.load(); }) &&
               awaitActive (firstMapping);
    }

    float userValue (const char* uid) { return processor->getParameter (uid)->getUserValue(); }
    void setUserValue (const char* uid, float value)
    {
        auto* parameter = processor->getParameter (uid);
        parameter->setValue (parameter->convertTo0to1 (value));
    }

    std::vector<choc::value::Value> takeEvents (const std::string& functionName)
    {
        std::vector<choc::value::Value> found;
        for (auto& call : page().takeEvaluatedCalls())
            if (call.functionName == functionName)
                found.push_back (call.arguments);
        return found;
    }

    SegmentCurve engineCurve() { return sampler().copyVelocityCurve(); }

    /** Pumps the message loop (blocks running) until the engine's curve is curve. */
    bool awaitCurve (const SegmentCurve& curve)
    {
        return testing_support::pumpMessagesUntil ([&] { return engineCurve() == curve; });
    }

    /** A preset of the current settings, as the host saves them. */
    Preset hostState() { return processor->createPreset ("state", true); }

    /** A preset whose data is the given JSON object text. */
    static Preset presetWithData (const std::string& dataJson, bool dawState = false)
    {
        Preset preset (dawState);
        preset.name = "made";
        preset.data = choc::json::parse (dataJson);
        return preset;
    }

    static std::string quoted (const juce::File& file)
    {
        return choc::json::getEscapedQuotedString (file.getFullPathName().toStdString());
    }

    /** The frequency among the candidates that sounds strongest in the audio. */
    static double strongestOf (const std::vector<float>& audio, std::initializer_list<double> hz)
    {
        double best = 0.0, bestStrength = -1.0;
        for (const auto f : hz)
        {
            const auto s = testing_support::strengthAt (audio.data(), audio.size(), f, sampleRate);
            if (s > bestStrength)
            {
                bestStrength = s;
                best = f;
            }
        }
        return best;
    }

    /** Plays note for about half a second and gives the frequency it sounded at, among
        equal temperament and the 19-tone scale for that note. */
    double playedFrequency (int note)
    {
        audio->play (juce::MidiMessage::noteOn (1, note, (juce::uint8)100));
        audio->awaitBlocks (40); // past the attack
        audio->startRecording();
        testing_support::pumpMessagesUntil ([&] { return audio->getNumRecorded() >= 16384; });
        auto recorded = audio->takeRecording();
        audio->play (juce::MidiMessage::noteOff (1, note));
        audio->awaitBlocks (200);
        const auto equal = middleC * std::pow (2.0, (note - 60) / 12.0);
        const auto nineteen = middleC * std::pow (2.0, (note - 60) / 19.0);
        return strongestOf (recorded, {equal, nineteen});
    }

    static double equalTempered (int note) { return middleC * std::pow (2.0, (note - 60) / 12.0); }
    static double nineteenToned (int note) { return middleC * std::pow (2.0, (note - 60) / 19.0); }
};
} // namespace presets_test
