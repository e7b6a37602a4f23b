#pragma once

#include "engine/sampler/Sampler.h"
#include "engine/loading/SoundData.h"
#include "engine/model/SoundPoint.h"
#include "engine/streaming/Streamer.h"

#include "tests/support/TestAudioFiles.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace streaming_test
{
/** Sample values that give away their file and frame: exact in a 32-bit float WAV. */
constexpr int framesPerFileCode = 1 << 22;

inline float codedSample (int fileCode, int channel, int frame)
{
    const auto code = fileCode * framesPerFileCode + frame;
    return (float)(channel == 0 ? code : -code - 1) / (float)(1 << 23);
}

/** A stereo 32-bit float WAV whose every sample is its codedSample. */
inline juce::File writeCodedFile (const juce::File& file, int code, int frames)
{
    return testing_support::writeAudioFile (file, {44100.0, 2, 32, frames,
                                                   [code] (int channel, int frame)
                                                   { return codedSample (code, channel, frame); }});
}

/** A sound point as a prepared mapping holds it: validated, its preload read. */
inline sampler2::SoundPoint makePoint (sampler2::Sampler& sampler, AudioFileReaderCache& cache,
                                       const juce::File& file, sampler2::SoundInfo info = {})
{
    info.sourceFile = file;
    auto data = std::make_shared<sampler2::SoundData> (sampler, &cache);
    data->setSoundInfo (info, true);
    sampler2::SoundPoint point;
    point.soundInfo = immer::box<sampler2::SoundInfo> (info);
    point.soundData = data;
    point = sampler2::SoundPoint::validate (point);
    data->loadSampleData();
    return point;
}

/** Plays the audio thread's part of one sound player against a streamer: every block it reads
    the frames the player would read (its read window, the loop wrap and the crossfade frames),
    in the player's runs of lookups, and checks each one against the file's code; then it moves
    the read position as the player does and hands it to the streamer.

    In real time it waits for a worker pass after each block, standing in for the time a block
    takes to play. */
class StreamPlayerDriver
{
  public:
    struct Counts
    {
        long checked = 0;
        long missing = 0;
        long wrong = 0;
        int lowestFrame = std::numeric_limits<int>::max();
        int highestFrame = std::numeric_limits<int>::min();
    };

    StreamPlayerDriver (sampler2::Sampler& s, sampler2::Streamer& st) : sampler (s), streamer (st)
    {
    }

    /** ratio is the step's size; its sign follows the sound's direction. */
    void start (const sampler2::SoundPoint& soundPoint, int code, double startFrame, double ratio)
    {
        point = soundPoint;
        info = *point.soundInfo;
        fileCode = code;
        position = startFrame;
        speed = std::abs (ratio);
        inLoop = false;
        numChannels = point.soundData->numChannels.load();
        streamer.startSound (point, position);
        pace();
    }

    void reset()
    {
        streamer.reset();
        point = {};
    }

    /** Whether the next block's read window still lies inside the sound. */
    bool canRender (int numSamples) const
    {
        const auto window = readWindow (numSamples);
        if (info.loopMode == 1)
            return true;
        return info.reverse ? window.first >= info.sourceStartSample + 2
                            : window.last <= info.sourceEndSample;
    }

    void renderBlock (int numSamples, bool waitForWorker = true)
    {
        const auto window = readWindow (numSamples);
        for (int channel = 0; channel < numChannels; ++channel)
            readChannel (channel, window);
        advancePosition (numSamples);
        streamer.advance (numSamples, position, signedRatio(), inLoop);
        if (waitForWorker)
            pace();
    }

    /** Renders until the sound's end or maxBlocks; returns the blocks rendered. */
    int renderToEnd (int numSamples, int maxBlocks = std::numeric_limits<int>::max())
    {
        int blocks = 0;
        while (blocks < maxBlocks && canRender (numSamples))
        {
            renderBlock (numSamples);
            ++blocks;
        }
        return blocks;
    }

    double getPosition() const noexcept { return position; }
    bool isInLoop() const noexcept { return inLoop; }

    Counts counts;

  private:
    struct Window
    {
        int first = 0;
        int last = 0;
    };

    double signedRatio() const noexcept { return info.reverse ? -speed : speed; }

    void pace()
    {
        if (streamer.isRealtime())
            sampler.streamJobWorker.waitForPass (1000);
    }

    Window readWindow (int numSamples) const
    {
        const auto adv = (int)((float)speed * (float)numSamples);
        const auto adv1 = adv + 1;
        const auto base = (int)(position - (info.reverse ? adv1 : 0));
        Window window{std::max (base, 2) - 2, 0};
        window.last = std::max (adv + base + 7, window.first);
        const auto [ls, le, xf] = loop();
        if (inLoop && window.first < ls + xf)
        {
            window.first += le - (ls + xf);
            window.last += le - (ls + xf);
        }
        return window;
    }

    std::tuple<int, int, int> loop() const
    {
        return {info.loopStartSample, info.loopEndSample, info.loopCrossfadeSamples};
    }

    bool insideBody (int q) const
    {
        const auto [ls, le, xf] = loop();
        return info.reverse ? (ls <= q && q < le - xf) : (ls + xf < q && q < le);
    }

    /** Checks frames [from, from + count) of one channel through runs of lookups; false at the
        first frame no buffer holds. */
    bool checkFrames (int channel, int from, int count)
    {
        while (count > 0)
        {
            const auto span = streamer.getBufferForPos (from);
            if (! span.contains (from))
            {
                counts.missing += count;
                return false;
            }
            const auto run = std::min (span.end - from, count);
            for (int i = 0; i < run; ++i)
            {
                const auto frame = from + i;
                const auto got = channel < span.buffer->getNumChannels()
                                     ? span.buffer->getSample (channel, frame - span.start)
                                     : std::nanf ("");
                ++counts.checked;
                if (got != codedSample (fileCode, channel, frame))
                    ++counts.wrong;
                counts.lowestFrame = std::min (counts.lowestFrame, frame);
                counts.highestFrame = std::max (counts.highestFrame, frame);
            }
            from += run;
            count -= run;
        }
        return true;
    }

    void readChannel (int channel, Window window)
    {
        const auto [ls, le, xf] = loop();
        const auto looping = info.loopMode == 1;
        auto channelInLoop = inLoop;
        auto p = window.first;
        const auto length = window.last - window.first;
        for (int written = 0; written < length;)
        {
            const auto span = streamer.getBufferForPos (p);
            if (! span.contains (p))
            {
                counts.missing += length - written;
                return;
            }
            auto m = std::min (span.end - p, length - written);
            if (channelInLoop)
                m = std::min (m, le - p);
            if (! checkFrames (channel, p, m))
                return;

            auto q = p + m;
            if (! channelInLoop)
                channelInLoop = looping && insideBody (q);
            if (channelInLoop)
            {
                // The frames blended into the crossfade come from the loop's start.
                const auto from = std::max (p, le - xf);
                const auto to = std::min (std::max (p, q), std::max (le, le - xf));
                if (to > from && ! checkFrames (channel, from - (le - xf) + ls, to - from))
                    return;
                if (q >= le)
                    q = q - le + ls + xf;
            }
            written += m;
            p = q;
        }
    }

    void advancePosition (int numSamples)
    {
        const auto [ls, le, xf] = loop();
        const auto looping = info.loopMode == 1;
        const auto sign = info.reverse ? -1.0 : 1.0;
        for (int j = 0; j < numSamples; ++j)
        {
            for (int k = 0; k <= (int)speed; ++k)
            {
                const auto step = std::min (1.0, speed - k) * sign;
                const auto i = (int)position;
                const auto wraps =
                    looping && ls + xf <= position && position < le &&
                    (info.reverse ? (ls <= i && i < le - xf) : (ls + xf < i && i < le));
                position += step;
                if (wraps && position >= le)
                    position -= le - (ls + xf);
                else if (wraps && position < ls + xf)
                    position += le - (ls + xf);
            }
            inLoop = inLoop || (looping && insideBody ((int)position));
        }
    }

    sampler2::Sampler& sampler;
    sampler2::Streamer& streamer;
    sampler2::SoundPoint point;
    sampler2::SoundInfo info;
    int fileCode = 0;
    double position = 0.0;
    double speed = 1.0;
    bool inLoop = false;
    int numChannels = 0;
};
} // namespace streaming_test
