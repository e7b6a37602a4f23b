#pragma once

#include "instrument/QuorlinProcessor.h"

#include "tests/instrument/RecordedInstrument.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RecordingWebUIConnection.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMappingFiles.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sampler_attachment_test
{
/** Renders blocks on a thread of its own, the audio thread's part, about one a millisecond,
    until it is destroyed; MIDI given to play goes into the next block, and the left channel
    is kept while recording. */
class BlockThread
{
  public:
    explicit BlockThread (juce::AudioProcessor& p, int samples = 64)
        : processor (p), blockSize (samples), thread ([this] { run(); })
    {
    }

    ~BlockThread()
    {
        running = false;
        thread.join();
    }

    void play (const juce::MidiMessage& message)
    {
        const std::scoped_lock lock (mutex);
        pending.push_back (message);
    }

    void startRecording()
    {
        const std::scoped_lock lock (mutex);
        recorded.clear();
        recording = true;
    }

    std::vector<float> takeRecording()
    {
        const std::scoped_lock lock (mutex);
        recording = false;
        return std::move (recorded);
    }

    std::size_t getNumRecorded()
    {
        const std::scoped_lock lock (mutex);
        return recorded.size();
    }

    int getNumBlocks() const noexcept { return blocks; }

    /** Waits, pumping the message loop, until n more blocks have been rendered. */
    bool awaitBlocks (int n)
    {
        const auto target = blocks + n;
        return testing_support::pumpMessagesUntil ([&] { return blocks >= target; });
    }

  private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (running)
        {
            midi.clear();
            {
                const std::scoped_lock lock (mutex);
                for (const auto& message : pending)
                    midi.addEvent (message, 0);
                pending.clear();
            }
            buffer.clear();
            processor.processBlock (buffer, midi);
            {
                const std::scoped_lock lock (mutex);
                if (recording)
                    recorded.insert (recorded.end(), buffer.getReadPointer (0),
                                     buffer.getReadPointer (0) + blockSize);
            }
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    juce::AudioProcessor& processor;
    const int blockSize;
    std::mutex mutex;
    std::vector<juce::MidiMessage> pending;
    bool recording = false;
    std::vector<float> recorded;
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread thread;
};

/** A temporary home, and the instrument's processor built in it on a recording web
    connection, prepared for 48 kHz blocks of 64 in real time. rebuild() makes a new processor
    in the same home once the old one, and with it the shared resources, have gone. Members go
    in reverse order: the processor (and with it the connection) before the home. */
struct SamplerRig
{
    SamplerRig() { rebuild(); }

    void rebuild()
    {
        processor.reset();
        processor = instrument_test::makeRecordedInstrument (connectionPointer);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 64;

    sampler2::Sampler& sampler() const { return processor->getSampler(); }
    SamplerAttachment& attachment() const { return processor->getSamplerAttachment(); }
    FileCache& fileCache() const { return processor->getFileCache(); }

    /** The page's side of the processor's connection. */
    testing_support::RecordingConnection& connection() const
    {
        return connectionPointer->recording;
    }

    choc::value::Value call (const std::string& name, const std::string& jsonArguments = "[]")
    {
        return connection().call (name, jsonArguments);
    }

    choc::value::Value callOk (const std::string& name, const std::string& jsonArguments = "[]")
    {
        return connection().callOk (name, jsonArguments);
    }

    std::string callError (const std::string& name, const std::string& jsonArguments = "[]")
    {
        return connection().callError (name, jsonArguments);
    }

    /** One silent block on the calling thread. */
    void runBlock()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    /** The arguments of the queued page calls of one function, in order; the others are
        dropped. */
    std::vector<choc::value::Value> takeEvents (const std::string& functionName)
    {
        std::vector<choc::value::Value> found;
        for (auto& call : connection().takeEvaluatedCalls())
            if (call.functionName == functionName)
                found.push_back (call.arguments);
        return found;
    }

    /** Pumps the message loop until count calls of the function have arrived (those that
        came, when the time runs out). */
    std::vector<choc::value::Value> awaitEvents (const std::string& functionName,
                                                 std::size_t count = 1, int timeoutMs = 5000)
    {
        std::vector<choc::value::Value> found;
        testing_support::pumpMessagesUntil (
            [&]
            {
                for (auto& e : takeEvents (functionName))
                    found.push_back (e);
                return found.size() >= count;
            },
            timeoutMs);
        return found;
    }

    using EventsByName = std::map<std::string, std::vector<choc::value::Value>>;

    /** Pumps the message loop, keeping the arguments of every queued page call by function,
        until done says that what came is enough (or the time runs out). */
    EventsByName awaitEventsUntil (const std::function<bool (EventsByName&)>& done,
                                   int timeoutMs = 5000)
    {
        EventsByName found;
        testing_support::pumpMessagesUntil (
            [&]
            {
                for (auto& call : connection().takeEvaluatedCalls())
                    found[call.functionName].push_back (call.arguments);
                return done (found);
            },
            timeoutMs);
        return found;
    }

    /** The configuration file as it is on disk now. */
    static std::unique_ptr<juce::PropertiesFile> savedConfig()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return std::make_unique<juce::PropertiesFile> (
            Resources::getDataFolder().getChildFile ("config"), options);
    }

    /** The shared configuration, as the attachment sees it. */
    juce::PropertiesFile& config() { return *processor->getResources().getConfigFile(); }

    static std::string quoted (const juce::File& file)
    {
        return choc::json::getEscapedQuotedString (file.getFullPathName().toStdString());
    }

    testing_support::TempHome home;
    std::unique_ptr<QuorlinProcessor> processor;

  private:
    testing_support::RecordingWebUIConnection* connectionPointer = nullptr;
};

/** A sound point of a sine file, on its note, with an id. */
inline sampler2::SoundPoint sinePoint (const juce::File& file, int note, int soundID)
{
    sampler2::SoundInfo info;
    info.sourceFile = file;
    sampler2::SoundPoint point;
    point.soundInfo = info;
    point.pointMidiNote = note;
    point.soundID = soundID;
    return point;
}

/** A state of one layer holding the points in one note group. */
inline sampler2::MappingState stateOf (std::vector<sampler2::SoundPoint> points,
                                       const std::string& name = "piano")
{
    sampler2::LayerNoteGroup group;
    for (auto& point : points)
        group.soundPoints = group.soundPoints.push_back (point);
    sampler2::Layer layer ("keys", "#000000");
    layer.noteGroups = layer.noteGroups.push_back (group);
    return sampler2::MappingState (immer::flex_vector<sampler2::Layer>{}.push_back (layer), name);
}

/** The rig with real files in its home and an audio thread rendering blocks; the thread goes
    before the processor. */
struct InstrumentFixture : ::testing::Test
{
    SamplerRig rig;
    juce::File files = rig.home.getHome().getChildFile ("files");
    std::unique_ptr<BlockThread> audio;

    void startAudio() { audio = std::make_unique<BlockThread> (*rig.processor); }
    void stopAudio() { audio.reset(); }
    void TearDown() override { stopAudio(); }

    /** A sine of hz on disk, two seconds long. */
    juce::File sine (const juce::String& name, double hz)
    {
        return testing_support::writeSine (files.getChildFile (name + ".wav"), hz, 2.0);
    }

    juce::File writeMappingFile (const juce::String& name, const sampler2::MappingState& state)
    {
        return testing_support::writeMapping (files.getChildFile (name + ".sm2"), state);
    }

    /** The name of the engine's current mapping state, as the page reads it. */
    std::string activeName()
    {
        return rig.callOk ("sampler_getActiveMappingState")["name"].castToType<std::string> ({});
    }

    /** Pumps messages (with audio running) until the engine plays the state of that name. */
    bool awaitActive (const std::string& name)
    {
        return testing_support::pumpMessagesUntil ([&] { return activeName() == name; });
    }

    /** The ids of a "Mapping" object's sound points, in layer, group and point order. */
    static std::vector<int> idsOf (const choc::value::ValueView& mapping)
    {
        std::vector<int> ids;
        for (const auto& layer : mapping["layers"])
            for (const auto& group : layer["noteGroups"])
                for (const auto& point : group["soundPoints"])
                    ids.push_back ((int)point["soundID"].castToInt64 (-1));
        return ids;
    }

    /** Whether the engine's current mapping has sound points, all of them loaded. */
    bool activeSoundsLoaded()
    {
        const auto loaded = loadedOf (rig.callOk ("sampler_getActiveMappingState"));
        return ! loaded.empty() && std::find (loaded.begin(), loaded.end(), false) == loaded.end();
    }

    static std::vector<bool> loadedOf (const choc::value::ValueView& mapping)
    {
        std::vector<bool> loaded;
        for (const auto& layer : mapping["layers"])
            for (const auto& group : layer["noteGroups"])
                for (const auto& point : group["soundPoints"])
                    loaded.push_back (point["loaded"].castToBool (false));
        return loaded;
    }

    /** A state as the page sends it, its sounds named by their full paths. */
    static std::string json (const sampler2::MappingState& state)
    {
        MappingStateOptions options;
        options.includeAbsolutePaths = true;
        return choc::json::toString (state.getState (options));
    }
};
} // namespace sampler_attachment_test
