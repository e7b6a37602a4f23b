#pragma once

#include "engine/common/EngineLimits.h"
#include "engine/players/ExponentialEnvelope.h"
#include "engine/loading/SoundData.h"
#include "engine/model/SoundPoint.h"
#include "engine/streaming/Streamer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace sampler2
{
class Sampler;

namespace players
{
constexpr float fadeOutSeconds = 0.04f;
constexpr double gainRampSeconds = 0.04;
// Source frames a block reads besides |ratio| x its length: two before the read position and
// seven after, for the interpolation's neighbours.
constexpr int readWindowExtraFrames = 9;
// Faster playback is capped here: a 192 kHz source three octaves up at 44.1 kHz needs about 35.
// A block whose frames do not fit the scratch buffer is rendered in chunks that do.
constexpr float maxPlaybackRatio = 64.0f;
// The read window must fit the scratch buffer even for a one-sample block at the top ratio.
constexpr int minReadBufferFrames = (int)maxPlaybackRatio + readWindowExtraFrames + 1;

/** The scratch buffer's frames for blocks of up to blockSize samples. */
constexpr int readBufferFramesFor (int blockSize) noexcept
{
    return blockSize * 32 + 2 > minReadBufferFrames ? blockSize * 32 + 2 : minReadBufferFrames;
}
// Rendering runs through the stack in slices of at most this many samples.
constexpr int sliceSamples = 128;
// The loudest a level from a mapping may make a sound, alone and with the others it is
// multiplied with: no value in a file makes the output absurd.
constexpr float maxGainDb = 24.0f;

/** A level in decibels as a gain: 0 at or below -100 dB (and for NaN), and as at maxGainDb
    above it. */
float gainFromDb (float decibels) noexcept;

/** A product of such gains kept within them. */
float limitGain (double gain) noexcept;
} // namespace players

/** Plays one sound point into the engine's mix: per block it copies the source frames the
    block needs from the preload or the streamed blocks into the engine's shared scratch buffer,
    builds the loop crossfade there, applies the per-source-channel gains (folding channels the
    output lacks), resamples at the playback ratio with linear or four-point cubic interpolation,
    shapes the result with the envelope (or a 40 ms fade-out) and a smoothed gain, and adds it
    to the output. It resets itself when the envelope has ended or the read position has passed
    the playable region.

    Audio thread only, except construction, prepareToPlay and setPlaybackSampleRate (while the
    host prepares). Rendering never allocates, locks or touches the disk. The scratch buffer is
    shared with every player and holds data only within one renderBlock. */
class alignas (64) SoundPointPlayer
{
  public:
    using Callback = std::function<void (SoundPointPlayer*)>;

    /** onStart runs when a sound is set, onStop when a reset lets a sound go; either may be
        empty. readBuffer is the engine's scratch buffer, held by reference. */
    SoundPointPlayer (Sampler& sampler, juce::AudioBuffer<float>& readBuffer, Callback onStart = {},
                      Callback onStop = {});
    virtual ~SoundPointPlayer();

    /** Takes the largest block and the output's channel count (rendering fills at least two
        channels); allocates nothing. */
    void prepareToPlay (int blockSize, unsigned numChannels);

    virtual void setPlaybackSampleRate (double sampleRate);

    /** Starts a sound at a source frame: the player is then prepared (envelope idle, not
        started) until the caller starts it (startPlaying, or the note player's noteOn). The
        point must hold its sound data. */
    void setSoundPoint (const SoundPoint& point, int startFrame, bool unused = false);

    /** Adds numSamples of the sound into output from startSample. Only for an active player;
        one that is not started renders nothing. numSamples may not exceed the prepared block
        size. */
    virtual void renderBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples);

    /** Asks the cache for the part of the sound that the next block of numSamples reads. */
    void prefetchSound (int numSamples) noexcept;
    /** Asks the cache for the player's state that a block reads (not its streamer's lines of
        the streaming side), then for what its stream looks frames up in: the second reads
        what the first asked for, so each is best called for every player in turn. */
    void prefetchState() const noexcept;
    void prefetchLookups() const noexcept;

    /** Lets the sound go (onStop first) and leaves the envelope idle. */
    virtual void reset();

    virtual float getPlaybackRatio();
    virtual float getPlaybackGain();
    virtual float getNoteVelocity();
    virtual float getCompressorAmount();

    void setEnvelopeParameters (float attack, float decay, float sustain, float release);

    /** Starts a prepared sound: envelope attack, started, settings refreshed. */
    void startPlaying();

    /** The gentle stop: a started sound whose data is loaded fades out over 40 ms; any other
        is reset at once. */
    void stopGently();

    /** Copies the sound's description, loop, ratio, gain and channel count afresh. */
    void refresh();

    bool isActive() const noexcept { return soundPoint.has_value(); }
    bool isStarted() const noexcept { return started; }
    /** The sound's data is loaded and its preload read. */
    bool isSoundLoaded() const noexcept;

    double getReadPosition() const noexcept { return readPosition; }
    /** The source frames the last block read: first frame and end frame. */
    std::pair<int, int> getReadWindow() const noexcept { return readWindow; }
    float getCurrentEnvelopeValue() const noexcept { return currentEnvelopeValue; }
    float getCachedPlaybackRatio() const noexcept { return playbackRatio; }
    float getCachedPlaybackGain() const noexcept { return playbackGain; }
    bool isInLoop() const noexcept { return inLoop; }
    int getBlockSize() const noexcept { return blockSize; }
    double getPlaybackSampleRate() const noexcept { return playbackSampleRate; }

    /** Interpolation taps that fell outside the block's read window and were held at its
        edge. Always 0 unless the window arithmetic is wrong; tests check it. */
    int getOutOfWindowReads() const noexcept { return outOfWindowReads; }

    /** The engine writes its real-time mode and stream block size into it. */
    Streamer& getStreamer() noexcept { return streamer; }

    std::optional<SoundPoint> soundPoint;
    bool started = false;
    float gainScale = 1.0f;
    ExponentialEnvelope envelope;
    bool fadeOut = false; // set to stop gently: a linear fall replaces the envelope
    std::atomic<double> reportedPosition{0.0};
    std::atomic<float> reportedEnvelope{0.0f};

  protected:
    /** The sound data's sample rate over the output's, or 1 while either is unknown. */
    float getSourceRateFactor() const noexcept;

    Sampler& sampler;
    double playbackSampleRate = 0.0;
    int blockSize = 0;
    SoundInfo soundInfo;
    juce::Range<int> loopRange;
    float playbackRatio = 1.0f;
    float playbackGain = 1.0f;
    int numSourceChannels = 0;

  private:
    Streamer::BufferSpan getStreamerBufferForPos (int frame) noexcept
    {
        return streamer.getBufferForPos (frame);
    }
    int getMaxChunkLength (float ratio) const noexcept;
    /** How fast the read moves through the source: the ratio's size, 1 where it is not
        finite, capped at maxPlaybackRatio. */
    float getReadRatio() const noexcept;
    bool renderChunk (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                      float ratio);
    /** Tells the streamer how many source frames a whole block reads at this ratio, so that
        it streams that far ahead. */
    void updateStreamReadAhead (float ratio) noexcept;
    /** Points sources at the window where the stream holds it, when it can be read there
        unchanged: true if so. */
    bool findWindowInPlace (int first, int length, const float** sources) noexcept;
    bool copyReadWindow (int first, int length);
    bool blendCrossfade (int channel, int fromFrame, int toFrame, int offset);
    void applyChannelGains (int length, bool windowSilent);
    void resample (int first, int numSamples, float ratio, const float* const* sources,
                   float* const* destinations, int numChannels);
    /** Writes the envelope's level for each of numSamples samples into levels: false when
        every one is 1. */
    bool renderEnvelope (int numSamples, float* levels);
    /** Moves the gain smoother to this block's target: true when the block ramps. */
    bool startGainRamp();
    void applyGainRamp (int numSamples, float* const* channels, int numChannels);
    bool isInLoopBody (int frame) const noexcept;
    double stepPosition (double position, double step) const noexcept;

    Streamer streamer;
    juce::AudioBuffer<float>& readBuffer;
    int numWorkChannels = 2; // the output's channels, at least two

    float previousEnvelopeValue = 0.0f, currentEnvelopeValue = 0.0f, nextEnvelopeValue = 0.0f;
    double envelopeSampleRate = 0.0;
    float fadeOutStep = 0.0f;
    float envelopePhaseIncrement = 1.0f / (float)ExponentialEnvelope::stepSamples;
    float envelopePhase = 0.0f;

    double readPosition = 0.0;
    bool inLoop = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain{0.0f};
    std::pair<int, int> readWindow{0, 0};
    int outOfWindowReads = 0;
    int streamReadAhead = 0; // what the streamer was last told a block reads

    std::array<float, limits::maxSourceChannels> channelGains{1.0f};
    std::array<float, limits::maxSourceChannels> targetChannelGains{1.0f};
    int channelGainDecayLength = -1; // the window length channelGainDecay was computed for
    double channelGainDecay = 1.0;
    // After what a block reads: called only at a start and a stop.
    Callback onStart, onStop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPointPlayer)
};
} // namespace sampler2
