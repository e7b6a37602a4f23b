#include "engine/players/SoundPointPlayer.h"

#include "engine/players/AvxKernels.h"
#include "engine/common/CacheLines.h"
#include "engine/sampler/Sampler.h"
#include "framework/core/ApproximatelyEqual.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace sampler2
{
namespace
{
// Output samples are interpolated in groups: each group's source frames are gathered first,
// so that the kernels then work on whole vectors of samples.
constexpr int interpolationGroupSize = 16;

/** The output samples of one group: the frame each one reads in the read buffer and its
    fraction past that frame (positions are doubles, the kernels evaluate in float). */
struct TapGroup
{
    int frames[interpolationGroupSize];
    float fractions[interpolationGroupSize];
};

#if defined(__GNUC__) || defined(__clang__)
typedef float Float2 __attribute__ ((vector_size (2 * sizeof (float))));
typedef float Float4 __attribute__ ((vector_size (4 * sizeof (float))));
#define QUORLIN_HAS_FLOAT4 1
#endif

struct Linear
{
    template <bool> static void evaluate (const float* y, const TapGroup& taps, float* out) noexcept
    {
#if QUORLIN_HAS_FLOAT4
        // Four samples at a time: each one's two neighbours loaded as a pair, then split into
        // a vector of first and one of second neighbours. Same arithmetic, same results.
        for (int k = 0; k < interpolationGroupSize; k += 4)
        {
            Float2 pairs[4];
            for (int i = 0; i < 4; ++i)
                std::memcpy (&pairs[i], y + taps.frames[k + i], sizeof (Float2));
            const auto firstTwo = __builtin_shufflevector (pairs[0], pairs[1], 0, 1, 2, 3);
            const auto lastTwo = __builtin_shufflevector (pairs[2], pairs[3], 0, 1, 2, 3);
            const Float4 y1 = __builtin_shufflevector (firstTwo, lastTwo, 0, 2, 4, 6);
            const Float4 y2 = __builtin_shufflevector (firstTwo, lastTwo, 1, 3, 5, 7);
            Float4 f;
            std::memcpy (&f, taps.fractions + k, sizeof (f));
            const Float4 result = y1 + f * (y2 - y1);
            std::memcpy (out + k, &result, sizeof (result));
        }
#else
        // Each output sample's two neighbours side by side: one small copy per sample.
        float neighbours[interpolationGroupSize][2];
        for (int k = 0; k < interpolationGroupSize; ++k)
            std::memcpy (neighbours[k], y + taps.frames[k], sizeof (neighbours[k]));
        for (int k = 0; k < interpolationGroupSize; ++k)
        {
            const auto y1 = neighbours[k][0], y2 = neighbours[k][1];
            out[k] = y1 + taps.fractions[k] * (y2 - y1);
        }
#endif
    }
};

#if QUORLIN_HAS_FLOAT4
/** Four output samples at once: the four neighbours of each are loaded side by side, as
    they lie in the source, and transposed so that the i-th vector holds every sample's i-th
    neighbour. The arithmetic is the scalar kernel's, in the same order, so results are the
    same to the bit. */
inline void evaluateCubicFour (const float* y, const int* frames, const float* fractions,
                               float* out) noexcept
{
    Float4 r[4];
    for (int k = 0; k < 4; ++k)
        std::memcpy (&r[k], y + frames[k] - 1, sizeof (Float4));
    const auto lowPairs = __builtin_shufflevector (r[0], r[1], 0, 4, 1, 5);
    const auto lowPairsToo = __builtin_shufflevector (r[2], r[3], 0, 4, 1, 5);
    const auto highPairs = __builtin_shufflevector (r[0], r[1], 2, 6, 3, 7);
    const auto highPairsToo = __builtin_shufflevector (r[2], r[3], 2, 6, 3, 7);
    const Float4 y0 = __builtin_shufflevector (lowPairs, lowPairsToo, 0, 1, 4, 5);
    const Float4 y1 = __builtin_shufflevector (lowPairs, lowPairsToo, 2, 3, 6, 7);
    const Float4 y2 = __builtin_shufflevector (highPairs, highPairsToo, 0, 1, 4, 5);
    const Float4 y3 = __builtin_shufflevector (highPairs, highPairsToo, 2, 3, 6, 7);
    Float4 f;
    std::memcpy (&f, fractions, sizeof (f));
    const auto a = y1 - y2;
    const auto b = y2 - y0;
    const auto e = 3.0f * a + (y3 - y0);
    const Float4 result = ((e * f - (2.0f * a + b + e)) * f + b) * 0.5f * f + y1;
    std::memcpy (out, &result, sizeof (result));
}
#endif

// Catmull-Rom through four frames; at the window's first frame the missing left neighbour is
// the frame itself. Only a group that may read that frame pays for the check.
struct Cubic
{
    template <bool mayReadFirstFrame>
    static void evaluate (const float* y, const TapGroup& taps, float* out) noexcept
    {
#if QUORLIN_HAS_FLOAT4
        if constexpr (! mayReadFirstFrame)
        {
            for (int k = 0; k < interpolationGroupSize; k += 4)
                evaluateCubicFour (y, taps.frames + k, taps.fractions + k, out + k);
            return;
        }
#endif
        // Each output sample's four neighbours side by side: one small copy per sample.
        float neighbours[interpolationGroupSize][4];
        for (int k = 0; k < interpolationGroupSize; ++k)
        {
            const auto x = taps.frames[k];
            if (mayReadFirstFrame && x == 0)
            {
                neighbours[k][0] = y[0];
                std::memcpy (neighbours[k] + 1, y, 3 * sizeof (float));
            }
            else
            {
                std::memcpy (neighbours[k], y + x - 1, sizeof (neighbours[k]));
            }
        }
        for (int k = 0; k < interpolationGroupSize; ++k)
        {
            const auto f = taps.fractions[k];
            const auto y0 = neighbours[k][0], y1 = neighbours[k][1];
            const auto y2 = neighbours[k][2], y3 = neighbours[k][3];
            const auto a = y1 - y2;
            const auto b = y2 - y0;
            const auto e = 3.0f * a + (y3 - y0);
            out[k] = ((e * f - (2.0f * a + b + e)) * f + b) * 0.5f * f + y1;
        }
    }
};

bool processorHasAvx() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static_assert (AvxKernels::isBuilt);
    __builtin_cpu_init(); // it may run before the runtime's own detection has
    return __builtin_cpu_supports ("avx") != 0;
#else
    return false;
#endif
}

// Decided at start-up: a function's static would be set up, under a lock, on the audio thread.
const bool useAvxKernels = processorHasAvx();

/** Where the block's source frames sit in the read buffer: from first on, and, once the
    window is expressed in the unrolled loop, frames before first one loop body further on. */
struct ReadWindowMap
{
    int first = 0;
    int unrolledOffset = 0;
    int lastTap = 0;

    int offsetFor (int frame) const noexcept
    {
        return frame < first ? unrolledOffset - first : -first;
    }

    /** The frame's place in the read buffer, held at the window's edge (and counted) when it
        lies outside. */
    int tapFor (int frame, int& outOfWindowReads) const noexcept
    {
        auto x = frame + offsetFor (frame);
        if (x < 0 || x > lastTap)
        {
            ++outOfWindowReads;
            x = std::clamp (x, 0, std::max (lastTap, 0));
        }
        return x;
    }

    /** True when every frame from one to the other (either order) reads inside the window past
        its first frame without crossing first: their places are then frame + offsetFor (one). */
    bool holdsRunBetween (int one, int other) const noexcept
    {
        const auto offset = offsetFor (one);
        const auto x0 = one + offset, x1 = other + offset;
        return offset == offsetFor (other) && std::min (x0, x1) >= 1 &&
               std::max (x0, x1) <= lastTap;
    }
};

/** Adds source times level times gain into destination (no levels: source times gain), in
    the order that scaling the source by the levels in place and then adding it with the gain
    would take, so results are the same to the bit. */
template <bool withLevels>
void mixShaped (float* destination, const float* source, const float* levels, int numSamples,
                float gain) noexcept
{
    int j = 0;
    if (useAvxKernels)
    {
        j = numSamples & ~7;
        AvxKernels::mixEights (destination, source, withLevels ? levels : nullptr, j, gain);
    }
#if QUORLIN_HAS_FLOAT4
    // Four at a time by hand: the compiler's cheapest vectorising leaves a loop of unknown
    // length scalar.
    for (; j + 4 <= numSamples; j += 4)
    {
        Float4 d, s;
        std::memcpy (&d, destination + j, sizeof (d));
        std::memcpy (&s, source + j, sizeof (s));
        if constexpr (withLevels)
        {
            Float4 l;
            std::memcpy (&l, levels + j, sizeof (l));
            s *= l;
        }
        d += s * gain;
        std::memcpy (destination + j, &d, sizeof (d));
    }
#endif
    for (; j < numSamples; ++j)
        destination[j] += (withLevels ? source[j] * levels[j] : source[j]) * gain;
}

/** Makes a short group whole by repeating its last tap; those results are not kept. */
void padGroup (TapGroup& taps, int length) noexcept
{
    for (int k = length; k < interpolationGroupSize; ++k)
    {
        taps.fractions[k] = 0.0f;
        taps.frames[k] = taps.frames[length - 1];
    }
}

/** Interpolates numSamples output samples of every channel. fillTaps (j, length, taps) fills
    the group of output samples from j on (length of them, padded to a whole group); Checked
    says whether a tap may read the window's first frame. */
template <typename Kernel, bool checked, typename FillTaps>
void interpolate (const float* const* sources, float* const* destinations, int numChannels,
                  int numSamples, FillTaps&& fillTaps) noexcept
{
    TapGroup taps;
    float partial[interpolationGroupSize];
    for (int j = 0; j < numSamples; j += interpolationGroupSize)
    {
        const auto length = std::min (interpolationGroupSize, numSamples - j);
        fillTaps (j, length, taps);
        for (int c = 0; c < numChannels; ++c)
        {
            if (length == interpolationGroupSize)
            {
                Kernel::template evaluate<checked> (sources[c], taps, destinations[c] + j);
            }
            else
            {
                Kernel::template evaluate<checked> (sources[c], taps, partial);
                std::copy (partial, partial + length, destinations[c] + j);
            }
        }
    }
}
} // namespace

float players::gainFromDb (float decibels) noexcept
{
    if (! (decibels > -100.0f))
        return 0.0f;
    return juce::Decibels::decibelsToGain (std::min (decibels, maxGainDb));
}

float players::limitGain (double gain) noexcept
{
    static const auto largest = (double)gainFromDb (maxGainDb);
    return std::isfinite (gain) ? (float)std::clamp (gain, 0.0, largest) : 0.0f;
}

SoundPointPlayer::SoundPointPlayer (Sampler& owner, juce::AudioBuffer<float>& scratch,
                                    Callback startCallback, Callback stopCallback)
    : sampler (owner), streamer (owner), readBuffer (scratch), onStart (std::move (startCallback)),
      onStop (std::move (stopCallback))
{
    soundInfo.loopCrossfadeSamples = 2048;
    soundInfo.detectedPitchHz = -1.0f;
    channelGains.fill (0.0f);
    channelGains[0] = 1.0f;
    targetChannelGains = channelGains;
}

SoundPointPlayer::~SoundPointPlayer() = default;

void SoundPointPlayer::prepareToPlay (int newBlockSize, unsigned numChannels)
{
    blockSize = newBlockSize;
    numWorkChannels = (int)std::max (2u, numChannels);
    if (soundPoint)
        refresh();
}

void SoundPointPlayer::setPlaybackSampleRate (double sampleRate)
{
    playbackSampleRate = envelopeSampleRate = sampleRate;
    fadeOutStep = sampleRate > 0.0
                      ? (float)ExponentialEnvelope::stepSamples *
                            (float)(1.0 / ((double)players::fadeOutSeconds * sampleRate))
                      : 0.0f;
    envelope.setParameters (envelope.parameters, envelopeSampleRate);
    gain.reset ((int)std::floor (sampleRate * players::gainRampSeconds));
    if (soundPoint)
        refresh();
}

void SoundPointPlayer::setEnvelopeParameters (float attack, float decay, float sustain,
                                              float release)
{
    envelope.setParameters ({attack, decay, sustain, release}, envelopeSampleRate);
}

void SoundPointPlayer::setSoundPoint (const SoundPoint& point, int startFrame, bool)
{
    sampler.standAlonePlayersMayBeActive = true;
    jassert (point.soundData != nullptr);
    const auto& info = *point.soundInfo;
    const auto preload = point.soundData != nullptr ? point.soundData->getPreload() : nullptr;

    readPosition = startFrame;
    if (info.loopMode != 0 && preload != nullptr)
    {
        const auto preloadRange = preload->range;
        if (! info.reverse && startFrame > info.loopEndSample)
            readPosition = info.loopStartSample < preloadRange.getStart()
                               ? preloadRange.getStart() + 12
                               : info.loopStartSample;
        else if (info.reverse && startFrame < info.loopStartSample + info.loopCrossfadeSamples)
            readPosition = preloadRange.getEnd() < info.loopEndSample ? preloadRange.getEnd() - 14
                                                                      : info.loopEndSample;
    }

    sampler.mappingManager.retire ({std::exchange (soundPoint, point), {}, {}});
    if (onStart)
        onStart (this);

    setEnvelopeParameters (0.1f, 0.1f, 1.0f, 0.1f);
    envelope.stop();
    fadeOut = false;
    inLoop = false;
    started = false;
    // A new sound starts its envelope from silence: no ramp from where the last one ended.
    previousEnvelopeValue = currentEnvelopeValue = nextEnvelopeValue = 0.0f;
    envelopePhase = 0.0f;

    refresh();
    gain.setCurrentAndTargetValue (0.0f);

    updateStreamReadAhead (getReadRatio());
    streamer.startSound (point, readPosition);

    std::copy (std::begin (sampler.channelGains), std::end (sampler.channelGains),
               channelGains.begin());
    targetChannelGains = channelGains;
}

void SoundPointPlayer::startPlaying()
{
    envelope.state = EnvelopeState::attack;
    started = true;
    refresh();
}

void SoundPointPlayer::stopGently()
{
    if (started && isSoundLoaded())
        fadeOut = true;
    else
        reset();
}

bool SoundPointPlayer::isSoundLoaded() const noexcept
{
    return soundPoint && soundPoint->soundData != nullptr && soundPoint->soundData->isLoaded();
}

void SoundPointPlayer::refresh()
{
    if (! soundPoint)
        return;
    soundInfo = *soundPoint->soundInfo;
    // Only the numbers are read. Keeping the path would leave this copy holding the last
    // reference to it once the point is retired, and the next copy would free it here.
    soundInfo.sourceFile = juce::File();
    loopRange = {soundInfo.loopStartSample,
                 std::max (soundInfo.loopStartSample, soundInfo.loopEndSample)};
    playbackRatio = getPlaybackRatio();
    playbackGain = getPlaybackGain();
    const auto& data = soundPoint->soundData;
    numSourceChannels =
        data != nullptr ? std::clamp (data->numChannels.load(), 0, limits::maxSourceChannels) : 0;
}

void SoundPointPlayer::reset()
{
    if (soundPoint)
    {
        if (onStop)
            onStop (this);
        sampler.mappingManager.retire ({std::exchange (soundPoint, std::nullopt), {}, {}});
    }
    envelope.stop();
    fadeOut = false;
    started = false;
    gainScale = 1.0f;
    streamer.reset();
}

float SoundPointPlayer::getPlaybackRatio()
{
    if (! soundPoint)
        return 1.0f;
    const auto cents = soundPoint->detuneCents;
    const auto ratio = std::abs (cents) < 1e-5f ? 1.0 : std::pow (2.0, cents / 100.0 / 12.0);
    return (float)ratio * getSourceRateFactor();
}

float SoundPointPlayer::getSourceRateFactor() const noexcept
{
    const auto sourceRate = soundPoint && soundPoint->soundData != nullptr
                                ? soundPoint->soundData->sampleRate.load()
                                : 0.0;
    return sourceRate > 0.0 && playbackSampleRate > 0.0 ? (float)(sourceRate / playbackSampleRate)
                                                        : 1.0f;
}

float SoundPointPlayer::getPlaybackGain()
{
    return players::limitGain (soundPoint ? (double)gainScale *
                                                players::gainFromDb (soundPoint->playbackLevelDb)
                                          : (double)gainScale);
}

float SoundPointPlayer::getNoteVelocity() { return 1.0f; }

float SoundPointPlayer::getCompressorAmount() { return sampler.compressorAmount.load(); }

//==============================================================================
int SoundPointPlayer::getMaxChunkLength (float ratio) const noexcept
{
    auto limit = readBuffer.getNumSamples();
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    // A block's window may wrap the loop at most once.
    if (soundInfo.loopMode == 1 && xf >= 0 && le - ls - 2 * xf > 0)
        limit = std::min (limit, le - ls - 2 * xf);
    const auto byWindow =
        (int)((float)(limit - players::readWindowExtraFrames - 1) / std::max (ratio, 1e-6f));
    return std::clamp (byWindow, 1, std::max (1, blockSize));
}

void SoundPointPlayer::renderBlock (juce::AudioBuffer<float>& output, int startSample,
                                    int numSamples)
{
    jassert (soundPoint); // the engine renders only players that hold a sound
    if (! soundPoint || numSamples <= 0)
        return;
    // Denormals in a decaying sound would slow every operation on them many times over.
    const juce::ScopedNoDenormals noDenormals;
    jassert (numSamples <= blockSize);
    if (blockSize <= 0 || readBuffer.getNumChannels() < 2 ||
        readBuffer.getNumSamples() < players::minReadBufferFrames)
    {
        jassertfalse; // not prepared
        return;
    }

    std::copy (std::begin (sampler.channelGains), std::end (sampler.channelGains),
               targetChannelGains.begin());

    const auto ratio = getReadRatio();
    updateStreamReadAhead (ratio);
    for (int done = 0; done < numSamples;)
    {
        const auto length = std::min ({numSamples - done, getMaxChunkLength (ratio), blockSize});
        if (! renderChunk (output, startSample + done, length, ratio))
            return; // the sound ended and the player reset itself
        done += length;
    }

    streamer.advance (numSamples, readPosition, soundInfo.reverse ? -ratio : ratio, inLoop);
}

void SoundPointPlayer::prefetchSound (int numSamples) noexcept
{
    const auto ratio = getReadRatio();
    const auto frames = (int)(ratio * (float)numSamples) + players::readWindowExtraFrames;
    const auto first = std::max (0, (int)readPosition - (soundInfo.reverse ? frames : 2));
    const auto span = getStreamerBufferForPos (first);
    if (span.buffer == nullptr || ! span.contains (first))
        return;
    const auto from = first - span.start;
    const auto length = std::min (span.end, first + frames) - first;
    for (int c = 0; c < std::min (numSourceChannels, span.buffer->getNumChannels()); ++c)
        cacheLines::prefetch (span.buffer->getReadPointer (c, from),
                              (size_t)length * sizeof (float));
}

void SoundPointPlayer::prefetchState() const noexcept
{
    // The streamer's lines of the streaming side, most of it, and the callbacks are left out.
    cacheLines::prefetch (this, &streamer);
    streamer.prefetchPlayerSide();
    cacheLines::prefetch (&streamer + 1, &onStart);
}

void SoundPointPlayer::prefetchLookups() const noexcept { streamer.prefetchLookups(); }

bool SoundPointPlayer::isInLoopBody (int frame) const noexcept
{
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    return soundInfo.reverse ? ls <= frame && frame < le - xf : ls + xf < frame && frame < le;
}

double SoundPointPlayer::stepPosition (double pos, double step) const noexcept
{
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    const auto body = le - (ls + xf);
    const auto frame = (int)pos;
    const auto wraps = soundInfo.reverse
                           ? ls <= frame && frame < le - xf && ls + xf <= pos && pos < le
                           : ls + xf < frame && frame < le && ls + xf <= pos && pos < le;
    pos += step;
    if (wraps)
    {
        if (pos >= le)
            pos -= body;
        else if (pos < ls + xf)
            pos += body;
    }
    return pos;
}

void SoundPointPlayer::updateStreamReadAhead (float ratio) noexcept
{
    // In steps, so that a gliding pitch does not tell the streamer at every block.
    constexpr int step = 256;
    const auto frames =
        (int)std::ceil (ratio * (float)std::max (blockSize, 1)) + players::readWindowExtraFrames;
    const auto rounded = (frames + step - 1) / step * step;
    if (rounded != streamReadAhead)
    {
        streamReadAhead = rounded;
        streamer.setReadAhead (rounded);
    }
}

float SoundPointPlayer::getReadRatio() const noexcept
{
    const auto ratio = std::isfinite (playbackRatio) ? std::abs (playbackRatio) : 1.0f;
    return std::min (ratio, players::maxPlaybackRatio);
}

bool SoundPointPlayer::renderChunk (juce::AudioBuffer<float>& output, int startSample, int n,
                                    float ratio)
{
    const auto reverse = soundInfo.reverse;
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    const auto loops = soundInfo.loopMode == 1 && xf >= 0 && ls + 2 * xf < le;

    const auto adv = (int)(ratio * (float)n);
    const auto adv1 = adv + 1;

    // The loop flag follows the read position; taking it here as well keeps a sound that
    // starts inside the loop body from reading past the loop end unwrapped.
    if (loops && ! inLoop && isInLoopBody ((int)readPosition))
        inLoop = true;

    // End of the sound: fade early enough that the fade has ended before the read runs out of
    // the playable region, which in reverse ends at the source start.
    if (envelope.state != EnvelopeState::idle)
    {
        const auto p0 = (int)readPosition;
        const auto p1 = std::max ((int)(readPosition + adv1) + 1, p0);
        const auto d = reverse ? adv1 : 0;
        const auto spansLoop = loops && p0 - d < le && p1 - d > ls;
        if (! spansLoop)
        {
            const auto margin = (double)ratio * (1.5 * blockSize + (double)players::fadeOutSeconds *
                                                                       playbackSampleRate);
            if (reverse ? readPosition <= soundInfo.sourceStartSample + margin
                        : readPosition >= soundInfo.playbackEndSample - margin)
                fadeOut = true;
        }
    }

    // The read window, in the unrolled loop once playback is inside it.
    const auto base = (int)(readPosition - (reverse ? adv1 : 0));
    auto first = std::max (base, 2) - 2;
    auto last = std::max (adv + base + 7, first);
    if (loops && inLoop && first < ls + xf)
    {
        first += le - (ls + xf);
        last += le - (ls + xf);
    }
    first = std::min (std::max (first, soundInfo.sourceStartSample), last);
    const auto length = std::min (last - first, readBuffer.getNumSamples());
    readWindow = {first, first + length};

    // The window is read where the stream holds it whenever nothing has to be blended or
    // ramped into it first; otherwise it is copied into the scratch buffer and shaped there.
    const float* sources[limits::maxSourceChannels]{};
    std::array<float, limits::maxSourceChannels> sourceGains{};
    if (! findWindowInPlace (first, length, sources))
    {
        const auto windowSilent = ! copyReadWindow (first, length);
        applyChannelGains (length, windowSilent);
        for (int c = 0; c < std::min (readBuffer.getNumChannels(), limits::maxSourceChannels); ++c)
            sources[c] = readBuffer.getReadPointer (c);
        sourceGains.fill (1.0f);
    }
    else
    {
        sourceGains = channelGains;
    }

    // A mono sound's second channel would be a copy of its first: it is rendered once and
    // mixed into both.
    const auto activeChannels = std::min (numWorkChannels, std::max (2, numSourceChannels));
    const auto monoSource = numSourceChannels == 1;
    const auto renderedChannels = monoSource ? 1 : activeChannels;
    const auto ramping = startGainRamp();
    const auto factor = ramping ? 1.0f : playbackGain;
    const auto outputChannels = output.getNumChannels();

    // The chunk is resampled, shaped and mixed in slices on the stack: buffers of the player's
    // own would be out of the cache at every block, the stack stays in it.
    float slices[limits::maxSourceChannels][players::sliceSamples];
    float* channels[limits::maxSourceChannels];
    for (int c = 0; c < renderedChannels; ++c)
        channels[c] = slices[c];
    float levels[players::sliceSamples];
    for (int done = 0; done < n; done += players::sliceSamples)
    {
        const auto m = std::min (players::sliceSamples, n - done);
        resample (first, m, ratio, sources, channels, renderedChannels);
        const auto shaped = renderEnvelope (m, levels);
        // A buffer flagged clear may hold anything: the first mix into it copies.
        const auto mixSeparately = ramping || output.hasBeenCleared();
        if (mixSeparately && shaped)
            for (int c = 0; c < renderedChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c], levels, m);
        if (ramping)
            applyGainRamp (m, channels, renderedChannels);
        for (int c = 0; c < activeChannels && outputChannels > 0; ++c)
        {
            const auto source = monoSource ? 0 : c;
            const auto g = factor * sourceGains[(size_t)source];
            if (mixSeparately)
                output.addFrom (c % outputChannels, startSample + done, channels[source], m, g);
            else if (g != 0.0f) // as adding with no gain does: nothing, not source times 0
            {
                auto* destination = output.getWritePointer (c % outputChannels, startSample + done);
                shaped ? mixShaped<true> (destination, channels[source], levels, m, g)
                       : mixShaped<false> (destination, channels[source], levels, m, g);
            }
        }
    }

    // Read now and then for display: nothing is ordered by them.
    reportedPosition.store (readPosition, std::memory_order_relaxed);
    reportedEnvelope.store (currentEnvelopeValue * getNoteVelocity(), std::memory_order_relaxed);

    const auto reachedEnd = reverse ? readPosition <= soundInfo.sourceStartSample
                                    : soundInfo.playbackEndSample <= readPosition;
    if (envelope.state == EnvelopeState::idle || reachedEnd)
    {
        reset();
        return false;
    }
    return true;
}

bool SoundPointPlayer::findWindowInPlace (int first, int length, const float** sources) noexcept
{
    const auto channels = numSourceChannels;
    if (length <= 0 || channels <= 0 || channels > numWorkChannels ||
        channels > limits::maxSourceChannels)
        return false;
    // Ramping channel gains are applied to a copy; steady ones are applied at the mix.
    for (int c = 0; c < channels; ++c)
        if (channelGains[(size_t)c] != targetChannelGains[(size_t)c])
            return false;
    // Inside the loop, the crossfade before its end is blended into a copy.
    if (inLoop && first + length > loopRange.getEnd() - soundInfo.loopCrossfadeSamples)
        return false;
    const auto span = getStreamerBufferForPos (first);
    if (span.buffer == nullptr || ! span.contains (first) || span.end < first + length ||
        span.buffer->getNumChannels() < channels)
        return false;
    for (int c = 0; c < channels; ++c)
        sources[c] = span.buffer->getReadPointer (c, first - span.start);
    return true;
}

bool SoundPointPlayer::copyReadWindow (int first, int length)
{
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    const auto channels = std::min (numSourceChannels, readBuffer.getNumChannels());
    auto complete = channels > 0 && length > 0;

    for (int c = 0; c < channels && complete; ++c)
    {
        auto p = first;
        for (int written = 0; written < length && complete;)
        {
            const auto span = getStreamerBufferForPos (p);
            if (! span.contains (p) || c >= span.buffer->getNumChannels())
            {
                complete = false;
                break;
            }
            auto m = std::min (span.end - p, length - written);
            if (inLoop)
                m = std::min (m, le - p);
            if (m <= 0)
            {
                complete = false;
                break;
            }
            readBuffer.copyFrom (c, written, *span.buffer, c, p - span.start, m);
            auto q = p + m;
            if (inLoop)
            {
                const auto blendFrom = std::max (p, le - xf);
                const auto blendTo = std::min (q, le);
                if (blendFrom < blendTo)
                    complete = blendCrossfade (c, blendFrom, blendTo, written + (blendFrom - p));
                if (q >= le)
                    q = q - le + ls + xf;
            }
            written += m;
            p = q;
        }
    }

    if (! complete)
        for (int c = 0; c < readBuffer.getNumChannels(); ++c)
            readBuffer.clear (c, 0, std::max (length, 0));
    return complete;
}

bool SoundPointPlayer::blendCrossfade (int channel, int fromFrame, int toFrame, int offset)
{
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    const auto fadeStart = le - xf;
    const auto span = (float)xf;

    for (auto k = fromFrame; k < toFrame;)
    {
        const auto blendedFrame = k - fadeStart + ls;
        const auto source = getStreamerBufferForPos (blendedFrame);
        if (! source.contains (blendedFrame) || channel >= source.buffer->getNumChannels())
            return false;
        const auto m = std::min (source.end - blendedFrame, toFrame - k);
        const auto t0 = (float)(k - fadeStart) / span;
        const auto t1 = (float)(k - fadeStart + m) / span;
        const auto increment = (t1 - t0) / (float)m;
        auto* destination = readBuffer.getWritePointer (channel, offset + (k - fromFrame));
        const auto* blended = source.buffer->getReadPointer (channel, blendedFrame - source.start);
        for (int i = 0; i < m; ++i)
        {
            const auto t = t0 + increment * (float)i;
            destination[i] = destination[i] * (1.0f - t) + blended[i] * t;
        }
        k += m;
    }
    return true;
}

void SoundPointPlayer::applyChannelGains (int length, bool windowSilent)
{
    const auto channels = std::min (numSourceChannels, readBuffer.getNumChannels());
    if (channels <= 0)
        return;
    // The window's length rarely changes from block to block: the power is kept.
    if (length != channelGainDecayLength)
    {
        channelGainDecay = std::pow ((double)0.99f, (double)length);
        channelGainDecayLength = length;
    }
    const auto g = channelGainDecay;
    const auto workChannels = numWorkChannels;
    for (int i = 0; i < channels; ++i)
    {
        const auto next =
            (float)(channelGains[(size_t)i] * g + targetChannelGains[(size_t)i] * (1.0 - g));
        if (length >= 1 && ! windowSilent)
        {
            if (i < workChannels)
                readBuffer.applyGainRamp (i, 0, length, channelGains[(size_t)i], next);
            else
                readBuffer.addFromWithRamp (i % workChannels, 0, readBuffer.getReadPointer (i),
                                            length, channelGains[(size_t)i], next);
        }
        channelGains[(size_t)i] = next;
    }
}

void SoundPointPlayer::resample (int first, int numSamples, float ratio,
                                 const float* const* sources, float* const* destinations,
                                 int numChannels)
{
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    const auto loops = soundInfo.loopMode == 1 && xf >= 0 && ls + 2 * xf < le;
    const auto reverse = soundInfo.reverse;
    const auto direction = reverse ? -1.0 : 1.0;
    const auto floor = (double)soundInfo.sourceStartSample;
    const auto cubic = sampler.interpolationQuality.load() != 0;
    const ReadWindowMap window{first, le - (ls + xf), readWindow.second - readWindow.first - 3};

    const auto channels = std::min (numChannels, limits::maxSourceChannels);

    const auto interpolateAll = [&] (bool checked, auto&& fillTaps)
    {
        const auto run = [&] (auto kernel, auto isChecked)
        {
            interpolate<decltype (kernel), decltype (isChecked)::value> (
                sources, destinations, channels, numSamples, fillTaps);
        };
        if (cubic)
            checked ? run (Cubic{}, std::true_type{}) : run (Cubic{}, std::false_type{});
        else
            checked ? run (Linear{}, std::true_type{}) : run (Linear{}, std::false_type{});
    };

    // Taps of positions from positionOf (j), mapped into the window one by one.
    const auto checkedTaps = [&] (auto&& positionOf)
    {
        return [&] (int j, int length, TapGroup& taps)
        {
            for (int k = 0; k < length; ++k)
            {
                const auto p = positionOf (j + k);
                const auto i = (int)p;
                taps.fractions[k] = (float)(p - i);
                taps.frames[k] = window.tapFor (i, outOfWindowReads);
            }
            padGroup (taps, length);
        };
    };

    auto pos = readPosition;
    auto flag = inLoop;

    // Most blocks neither wrap the loop nor reach the reverse floor: the position then moves
    // by the same step every sample. Frames and float steps add without rounding in a double
    // (for any sound shorter than hours), so the steps of at most one frame that a wrap needs
    // land where one step of the whole ratio lands, and the position is computed directly.
    // Positions move one way, so the first and the last sample tell where all of them read
    // and whether playback entered the loop body.
    const auto step = direction * (double)ratio;
    const auto end = pos + numSamples * step;
    const auto wrapFree =
        ! loops || (reverse ? (end >= ls + xf || pos < ls + xf) : (end < le || pos >= le));
    if (wrapFree && (! reverse || end >= floor))
    {
        const auto start = pos;
        const auto positionOf = [start, step] (int j) { return start + j * step; };
        const auto firstFrame = (int)start, lastFrame = (int)positionOf (numSamples - 1);
        if (window.holdsRunBetween (firstFrame, lastFrame))
        {
            const auto offset = window.offsetFor (firstFrame);
            if (cubic && useAvxKernels)
            {
                // Taps and kernel in one pass, eight samples at a time.
                AvxKernels::interpolateCubicSteady (sources, destinations, channels, numSamples,
                                                    start, step, offset);
            }
            else
            {
                interpolateAll (
                    false,
                    [&] (int j, int, TapGroup& taps)
                    {
                        static_assert (interpolationGroupSize == 16);
                        if (useAvxKernels)
                        {
                            AvxKernels::fillSteadyTaps (start, step, j, numSamples - 1, offset,
                                                        taps.frames, taps.fractions);
                            return;
                        }
                        // A whole group in one loop without branches, which
                        // vectorises; past the last sample it repeats that one.
                        for (int k = 0; k < interpolationGroupSize; ++k)
                        {
                            const auto p = positionOf (std::min (j + k, numSamples - 1));
                            const auto i = (int)p;
                            taps.fractions[k] = (float)(p - i);
                            taps.frames[k] = i + offset;
                        }
                    });
            }
        }
        else
        {
            interpolateAll (true, checkedTaps (positionOf));
        }
        pos = end;
        flag = flag || (loops && (isInLoopBody (firstFrame) || isInLoopBody ((int)end)));
    }
    else
    {
        const auto wholeSteps = (int)ratio;
        interpolateAll (true, checkedTaps (
                                  [&] (int)
                                  {
                                      const auto p = pos;
                                      for (int k = 0; k <= wholeSteps; ++k)
                                      {
                                          const auto part = std::min (1.0f, ratio - (float)k);
                                          if (part <= 0.0f)
                                              break;
                                          pos = loops ? stepPosition (pos, direction * part)
                                                      : pos + direction * part;
                                      }
                                      // Reverse playback never reads before the start of the
                                      // sound's region.
                                      if (reverse && pos < floor)
                                          pos = floor;
                                      if (loops && ! flag && isInLoopBody ((int)pos))
                                          flag = true;
                                      return p;
                                  }));
    }

    readPosition = pos;
    inLoop = flag;
}

bool SoundPointPlayer::renderEnvelope (int numSamples, float* levels)
{
    jassert (numSamples <= players::sliceSamples);
    constexpr auto stepSamples = ExponentialEnvelope::stepSamples;
    // Phases move in whole samples of 1 / stepSamples, which a float holds exactly, so the
    // phase of the k-th sample into a step is k / stepSamples: the same value that adding the
    // increment sample by sample gives.
    static constexpr auto phases = []
    {
        std::array<float, stepSamples> p{};
        for (int k = 0; k < stepSamples; ++k)
            p[(size_t)k] = (float)k / (float)stepSamples;
        return p;
    }();

    // Locals rather than members: stores to the levels could alias them.
    auto* const values = levels;
    auto previous = previousEnvelopeValue, next = nextEnvelopeValue;
    auto unity = previous == 1.0f && next == 1.0f;
    const auto interpolateRun = [&] (int from, int count, int firstPhase)
    {
        for (int k = 0; k < count; ++k)
            values[from + k] = previous + (next - previous) * phases[(size_t)(firstPhase + k)];
    };

    // While the level stays at exactly 1 nothing is written: the levels are then all 1, and
    // the caller does not read them. Once it leaves 1, the ones skipped so far are filled in.
    auto written = 0;
    const auto fillOnesTo = [&] (int end)
    {
        std::fill (values + written, values + end, 1.0f);
        written = end;
    };

    // The rest of the step under way.
    auto samplesIntoStep = (int)(envelopePhase * (float)stepSamples);
    auto j = std::min (stepSamples - 1 - samplesIntoStep, numSamples);
    if (! unity)
    {
        interpolateRun (0, j, samplesIntoStep + 1);
        written = j;
    }
    samplesIntoStep += j;

    while (j < numSamples)
    {
        // Sustaining at a level already reached, every step left gives that level again:
        // they are taken at once.
        if (! fadeOut && envelope.state == EnvelopeState::sustain && previous == next &&
            (float)envelope.output == next)
        {
            if (! unity)
            {
                fillOnesTo (j);
                std::fill (values + j, values + numSamples, next);
                written = numSamples;
            }
            samplesIntoStep = (numSamples - j - 1) % stepSamples;
            break;
        }

        // A new step: the generator moves on, and the interpolation starts afresh from the
        // value it left.
        float stepValue;
        if (! fadeOut)
        {
            envelope.step();
            stepValue = (float)envelope.output;
        }
        else
        {
            const auto last = j == 0 ? currentEnvelopeValue : written < j ? 1.0f : values[j - 1];
            stepValue = last - fadeOutStep;
            if (stepValue < 0.0f)
            {
                // The fade has ended: silence from here to the end of the block.
                fadeOut = false;
                envelope.stop();
                stepValue = 0.0f;
                next = 0.0f;
            }
        }
        previous = next;
        next = stepValue;
        unity = unity && stepValue == 1.0f;

        const auto count = std::min (stepSamples, numSamples - j);
        if (! unity)
        {
            fillOnesTo (j);
            // A whole step in a loop of fixed length, which vectorises.
            if (count == stepSamples)
                for (int k = 0; k < stepSamples; ++k)
                    values[j + k] = previous + (next - previous) * phases[(size_t)k];
            else
                interpolateRun (j, count, 0);
            values[j] = previous; // the step's own sample
            written = j + count;
        }
        j += count;
        samplesIntoStep = count - 1;
    }
    envelopePhase = (float)samplesIntoStep * envelopePhaseIncrement;
    previousEnvelopeValue = previous;
    nextEnvelopeValue = next;
    if (numSamples > 0)
        currentEnvelopeValue = written < numSamples ? 1.0f : values[numSamples - 1];

    // At full level the envelope changes nothing.
    return ! unity;
}

bool SoundPointPlayer::startGainRamp()
{
    const auto target = playbackGain;
    if (std::abs (gain.getCurrentValue()) < 1e-5f)
        gain.setCurrentAndTargetValue (target);
    else if (! palvex::approximatelyEqual (gain.getTargetValue(), target))
        gain.setTargetValue (target);

    return gain.isSmoothing() && std::abs (gain.getCurrentValue() - gain.getTargetValue()) >= 1e-5f;
}

void SoundPointPlayer::applyGainRamp (int numSamples, float* const* channels, int numChannels)
{
    for (int j = 0; j < numSamples; ++j)
    {
        const auto g = gain.getNextValue();
        for (int c = 0; c < numChannels; ++c)
            channels[c][j] *= g;
    }
}
} // namespace sampler2
