#pragma once

#include "engine/loading/MappingManager.h"
#include "engine/sampler/Sampler.h"

#include "tests/support/AudioThread.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loading_test
{
using namespace sampler2;

/** One sound point playing the given file, its ends left to be completed from the file. */
inline SoundPoint pointFor (const juce::File& file, int soundID, int midiNote = 60)
{
    SoundInfo info;
    info.sourceFile = file;
    SoundPoint point;
    point.soundInfo = info;
    point.soundID = soundID;
    point.pointMidiNote = midiNote;
    return point;
}

/** A mapping of one layer with one note group per point. */
inline MappingState mappingOf (const std::vector<SoundPoint>& points, std::string name = "m")
{
    Layer layer ("layer", "#000000");
    for (const auto& point : points)
    {
        LayerNoteGroup group;
        group.soundPoints = group.soundPoints.push_back (point);
        layer.noteGroups = layer.noteGroups.push_back (group);
    }
    return MappingState (immer::flex_vector<Layer>{}.push_back (layer), std::move (name));
}

/** 200 points of the file, one reversed and one starting 3.5 s in: the loader gives such a
    mapping a repitch of 8 semitones. */
inline MappingState mappingRepitchedBy8 (const juce::File& file)
{
    std::vector<SoundPoint> points;
    for (int i = 0; i < 200; ++i)
    {
        auto point = pointFor (file, i);
        auto info = *point.soundInfo;
        info.reverse = i == 0;
        info.startOffsetTimeSeconds = i == 1 ? 3.5f : 0.0f;
        point.soundInfo = info;
        points.push_back (point);
    }
    return mappingOf (points);
}

inline std::vector<SoundPoint> pointsOf (const MappingState& state)
{
    std::vector<SoundPoint> points;
    MappingManager::forEachSoundPoint (state, [&] (const SoundPoint& p) { points.push_back (p); });
    return points;
}

/** What the manager's listeners heard, and on which thread. */
struct RecordingListener : MappingManager::Listener
{
    struct Update
    {
        std::string jobName;
        std::string stateName;
        std::thread::id thread;
        std::uint64_t sequence = 0;
    };

    void mappingStateUpdate (MappingLoadJob& job) override
    {
        const std::scoped_lock guard (mutex);
        updates.push_back ({job.name, *job.state.name, std::this_thread::get_id(), job.sequence});
    }

    void dataLoaded (SoundData& data) override
    {
        const std::scoped_lock guard (mutex);
        loaded.push_back (&data);
        loadThreads.push_back (std::this_thread::get_id());
    }

    std::vector<std::string> stateNames()
    {
        const std::scoped_lock guard (mutex);
        std::vector<std::string> names;
        for (const auto& u : updates)
            names.push_back (u.stateName);
        return names;
    }

    std::size_t numLoaded()
    {
        const std::scoped_lock guard (mutex);
        return loaded.size();
    }

    std::mutex mutex;
    std::vector<Update> updates;
    std::vector<SoundData*> loaded;
    std::vector<std::thread::id> loadThreads;
};

using testing_support::AudioThread;
using testing_support::renderOneSubBlock;

/** Holds reads up until it opens: the reads of GatedFormat's files wait here, so a test can
    act while a load is under way. */
class Gate
{
  public:
    void open()
    {
        {
            const std::scoped_lock lock (mutex);
            isOpen = true;
        }
        changed.notify_all();
    }

    /** Called by a read: counts it and waits while the gate is shut. */
    void pass()
    {
        std::unique_lock lock (mutex);
        ++reads;
        changed.notify_all();
        changed.wait (lock, [this] { return isOpen; });
    }

    /** Until a read has come, for at most ten seconds: whether one has. */
    bool waitForRead (int count = 1)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (10), [&] { return reads >= count; });
    }

    int getReads()
    {
        const std::scoped_lock lock (mutex);
        return reads;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
    int reads = 0;
};

/** Files named *.gate read as a second of mono silence at 44.1 kHz, whatever they hold, each
    read passing the gate first. */
class GatedFormat : public juce::AudioFormat
{
  public:
    static constexpr int numFrames = 44100;

    explicit GatedFormat (Gate& g) : juce::AudioFormat ("Gated", ".gate"), gate (g) {}

    juce::Array<int> getPossibleSampleRates() override { return {44100}; }
    juce::Array<int> getPossibleBitDepths() override { return {32}; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
    {
        return new Reader (stream, gate);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

  private:
    struct Reader : juce::AudioFormatReader
    {
        Reader (juce::InputStream* stream, Gate& g)
            : juce::AudioFormatReader (stream, "Gated"), gate (g)
        {
            sampleRate = 44100.0;
            bitsPerSample = 32;
            lengthInSamples = numFrames;
            numChannels = 1;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffset,
                          juce::int64, int numSamples) override
        {
            gate.pass();
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                    std::fill (destChannels[c] + startOffset,
                               destChannels[c] + startOffset + numSamples, 0);
            return true;
        }

        Gate& gate;
    };

    Gate& gate;
};
} // namespace loading_test
