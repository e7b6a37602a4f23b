#pragma once

#include "engine/loading/MappingManager.h"
#include "engine/sampler/Sampler.h"

#include "tests/support/AudioThread.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <atomic>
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
    };

    void mappingStateUpdate (MappingLoadJob& job) override
    {
        const std::scoped_lock guard (mutex);
        updates.push_back ({job.name, *job.state.name, std::this_thread::get_id()});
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
} // namespace loading_test
