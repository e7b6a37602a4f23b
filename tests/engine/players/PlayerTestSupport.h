#pragma once

#include "engine/sampler/Sampler.h"
#include "engine/loading/SoundData.h"
#include "engine/players/SoundPointPlayer.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <functional>
#include <memory>
#include <string>

namespace players_test
{
using namespace sampler2;

constexpr int blockSize = 512;
constexpr double outputRate = 44100.0;

/** A source value that tells its frame exactly (32-bit float files). */
inline float rampValue (int frame) { return (float)frame / 65536.0f; }

/** A sampler whose scratch buffer is sized as the processor sizes it, whose preloads hold
    whole files (so players read everything from memory), and a stereo output block. */
struct PlayerFixture
{
    PlayerFixture()
    {
        sampler.preloadSize = 1 << 22;
        sampler.workBuffer.setSize (limits::maxSourceChannels,
                                    players::readBufferFramesFor (blockSize));
        output.clear();
    }

    /** Writes a 32-bit float WAV and makes a loaded sound point of it; edit adjusts the
        description (whose source and playback ends start at the file's length) before it is
        validated. */
    SoundPoint makePoint (
        const std::string& name, int numFrames, std::function<float (int, int)> sample,
        double sourceRate = outputRate, int numChannels = 1,
        const std::function<void (SoundInfo&)>& edit = [] (SoundInfo&) {})
    {
        testing_support::AudioFileSpec spec;
        spec.sampleRate = sourceRate;
        spec.numChannels = numChannels;
        spec.bitsPerSample = 32;
        spec.numFrames = numFrames;
        spec.sample = std::move (sample);
        const auto file = testing_support::writeAudioFile (dir / (name + ".wav"), spec);

        SoundInfo info;
        info.sourceFile = file;
        info.sourceEndSample = numFrames;
        info.playbackEndSample = numFrames;
        edit (info);
        info = SoundInfo::validate (info);

        auto data = std::make_shared<SoundData> (sampler, &cache);
        data->setSoundInfo (info, true);
        data->loaded = data->loadPreload();

        SoundPoint point;
        point.soundInfo = info;
        point.soundData = data;
        point.soundID = nextSoundID++;
        return point;
    }

    template <typename Player = SoundPointPlayer, typename... Args>
    std::unique_ptr<Player> makePlayer (Args&&... args)
    {
        auto player =
            std::make_unique<Player> (sampler, sampler.workBuffer, std::forward<Args> (args)...);
        player->prepareToPlay (blockSize, 2);
        player->setPlaybackSampleRate (outputRate);
        return player;
    }

    /** Clears the output and renders one block into it. */
    void render (SoundPointPlayer& player, int numSamples = blockSize)
    {
        output.clear();
        player.renderBlock (output, 0, numSamples);
    }

    /** Starts a sound on a plain player with an envelope that is at full level after a few
        steps and stays there. */
    void startFlat (SoundPointPlayer& player, const SoundPoint& point, int startFrame)
    {
        player.setSoundPoint (point, startFrame);
        player.setEnvelopeParameters (0.0f, 0.0f, 1.0f, 0.1f);
        player.startPlaying();
    }

    testing_support::TempDir dir;
    Sampler sampler;
    AudioFileReaderCache cache;
    juce::AudioBuffer<float> output{2, blockSize};
    int nextSoundID = 1;
};
} // namespace players_test
