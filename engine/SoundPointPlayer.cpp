/*
 * Plays one sound point: reads its streamed audio at a variable ratio, loops it with a crossfade
 * and mixes it into the caller's output. setSoundPoint binds a sound and leaves it silent,
 * startPlaying opens the envelope, and renderBlock cuts a block into chunks sized to the scratch
 * buffer and the loop. Each chunk is gathered into readBuffer, resampled into workBuffer, shaped
 * by envelope and gain, then added to the output. readPosition and inLoop carry over between
 * chunks. The player resets itself once its envelope is idle or the sound's end is reached.
 */
#include "engine/SoundPointPlayer.h"

#include "engine/Sampler.h"
#include "framework/core/ApproximatelyEqual.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sampler2
{
float decibelsToGain (float decibels) noexcept
{
    // Levels of -100 dB and below become exactly zero rather than a tiny gain; -6 dB gives about
    // 0.501.
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

namespace
{
// The read window must fit the scratch buffer even for a one-sample block at the top ratio.
constexpr int minReadBufferFrames =
    (int)players::maxPlaybackRatio + players::readWindowExtraFrames + 1;

struct Linear
{
    static float tap (const float* y, int x, double frac) noexcept
    {
        return y[x] + (float)frac * (y[x + 1] - y[x]);
    }
};

// Catmull-Rom through four frames; at the window's first frame the missing left neighbour is
// the frame itself.
struct Cubic
{
    // Gives y1 at frac 0 and y2 at frac 1, so neighbouring segments meet. It reads up to x + 2,
    // which is why resample keeps its last tap three below the window length. Frames 0, 1, 2, 3
    // with x = 1 and frac 0.5 give 1.5.
    static float tap (const float* y, int x, double frac) noexcept
    {
        const auto y0 = x > 0 ? y[x - 1] : y[x];
        const auto y1 = y[x], y2 = y[x + 1], y3 = y[x + 2];
        const auto a = y1 - y2;
        const auto b = y2 - y0;
        const auto e = 3.0f * a + (y3 - y0);
        return (float)((((double)e * frac - (double)(2.0f * a + b + e)) * frac + (double)b) * 0.5 *
                           frac +
                       (double)y1);
    }
};
} // namespace

SoundPointPlayer::SoundPointPlayer (Sampler& owner, juce::AudioBuffer<float>& scratch,
                                    Callback startCallback, Callback stopCallback)
    : sampler (owner), streamer (owner), readBuffer (scratch), onStart (std::move (startCallback)),
      onStop (std::move (stopCallback))
{
    // Placeholders until refresh copies a real sound's description over them.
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
    // At least two channels, because a mono source is duplicated and then rendered as a pair.
    const auto channels = (int)std::max (2u, numChannels);
    if (workBuffer.getNumChannels() != channels || workBuffer.getNumSamples() != newBlockSize)
        workBuffer.setSize (channels, newBlockSize);
    if (envelopeBuffer.getNumChannels() != 1 || envelopeBuffer.getNumSamples() != newBlockSize)
        envelopeBuffer.setSize (1, newBlockSize);
    if (soundPoint)
        refresh();
}

void SoundPointPlayer::setPlaybackSampleRate (double sampleRate)
{
    playbackSampleRate = envelopeSampleRate = sampleRate;
    // The amount a fade takes off per envelope step: the step's length divided by the fade's
    // length in samples, so a fade from 1 lasts about fadeOutSeconds.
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

// Binds a sound without making it audible. A looped sound asked to start past its loop is moved
// back to a frame the loop can play, and kept within the preload where the loop edge lies outside
// it. With a forward loop 1000 to 5000 and startFrame 6000, playback starts at 1000, or at 2012 if
// the preload only begins at 2000. Requires point.soundInfo to be set, as it is dereferenced
// unchecked.
void SoundPointPlayer::setSoundPoint (const SoundPoint& point, int startFrame, bool)
{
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

    // The previous point is handed to the mapping manager instead of being overwritten, since
    // dropping a last reference here could free memory in the caller. onStart runs after the
    // exchange and so sees the new point.
    sampler.mappingManager.retire ({std::exchange (soundPoint, point), {}, {}});
    if (onStart)
        onStart (this);

    // Replaces the last sound's envelope, so a caller with its own times must set them after this
    // call. The envelope then stays stopped until startPlaying.
    setEnvelopeParameters (0.1f, 0.1f, 1.0f, 0.1f);
    envelope.stop();
    fadeOut = false;
    inLoop = false;
    started = false;
    // A new sound starts its envelope from silence: no ramp from where the last one ended.
    previousEnvelopeValue = currentEnvelopeValue = nextEnvelopeValue = 0.0f;
    envelopePhase = 0.0f;

    refresh();
    // Zero makes applyGainRamp jump straight to the playback gain in the first chunk instead of
    // gliding from the previous sound's level.
    gain.setCurrentAndTargetValue (0.0f);

    // Uses the adjusted readPosition, not startFrame, so that streaming begins where rendering
    // will read.
    streamer.startSound (point, readPosition);

    // Current and target gains start equal, so the new sound does not glide from the channel mix
    // of the last one.
    std::copy (std::begin (sampler.channelGains), std::end (sampler.channelGains),
               channelGains.begin());
    targetChannelGains = channelGains;
}

// Call after setSoundPoint, which stops the envelope and clears started. The refresh picks up
// changes made to the point or the gain scale in between.
void SoundPointPlayer::startPlaying()
{
    envelope.state = EnvelopeState::attack;
    started = true;
    refresh();
}

// Only a started, loaded sound is faded: applyEnvelope lowers it to zero and renderChunk then
// resets the player, so onStop comes later. In other cases the reset, and with it onStop, happens
// at once.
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

// Caches what rendering needs from the sound point. Edits to the point's description, detune or
// level are not heard until this runs again.
void SoundPointPlayer::refresh()
{
    if (! soundPoint)
        return;
    soundInfo = *soundPoint->soundInfo;
    // The end is raised to the start if it lies before it, so the range is never negative in
    // length.
    loopRange = {soundInfo.loopStartSample,
                 std::max (soundInfo.loopStartSample, soundInfo.loopEndSample)};
    playbackRatio = getPlaybackRatio();
    playbackGain = getPlaybackGain();
    const auto& data = soundPoint->soundData;
    // The clamp matches the fixed-size gain and pointer arrays indexed by source channel; without
    // data there are no channels and the window stays silent.
    numSourceChannels =
        data != nullptr ? std::clamp (data->numChannels.load(), 0, players::maxSourceChannels) : 0;
}

// Stops at once, without a fade. onStop runs while soundPoint is still set, so the callback can
// see which sound ended, and a later reset without a sound does not call it again.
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
    // 1200 cents double the speed. Together with the rate factor, a 44100 Hz source played an
    // octave up at 48000 Hz gives 2 * 0.91875 = 1.8375 source frames per output sample.
    const auto ratio = std::abs (cents) < 1e-5f ? 1.0 : std::pow (2.0, cents / 100.0 / 12.0);
    return (float)ratio * getSourceRateFactor();
}

float SoundPointPlayer::getSourceRateFactor() const noexcept
{
    const auto sourceRate = soundPoint && soundPoint->soundData != nullptr
                                ? soundPoint->soundData->sampleRate.load()
                                : 0.0;
    // An unknown rate on either side counts as equal rates.
    return sourceRate > 0.0 && playbackSampleRate > 0.0 ? (float)(sourceRate / playbackSampleRate)
                                                        : 1.0f;
}

float SoundPointPlayer::getPlaybackGain()
{
    return soundPoint ? gainScale * decibelsToGain (soundPoint->playbackLevelDb) : gainScale;
}

float SoundPointPlayer::getNoteVelocity() { return 1.0f; }

float SoundPointPlayer::getCompressorAmount() { return sampler.compressorAmount.load(); }

//==============================================================================
int SoundPointPlayer::getMaxChunkLength (float ratio) const noexcept
{
    // Finds how many output samples one read window can serve. For a loop from 1000 to 5000 with a
    // crossfade of 500, the window is held to 3000 frames, less than the 3500 frames between two
    // wraps.
    auto limit = readBuffer.getNumSamples();
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    // A block's window may wrap the loop at most once.
    if (soundInfo.loopMode == 1 && xf >= 0 && le - ls - 2 * xf > 0)
        limit = std::min (limit, le - ls - 2 * xf);
    const auto byWindow =
        (int)((float)(limit - players::readWindowExtraFrames - 1) / std::max (ratio, 1e-6f));
    // At least one sample, so that renderBlock keeps moving forward even with a very short loop or
    // a high ratio.
    return std::clamp (byWindow, 1, std::max (1, workBuffer.getNumSamples()));
}

void SoundPointPlayer::renderBlock (juce::AudioBuffer<float>& output, int startSample,
                                    int numSamples)
{
    jassert (soundPoint); // the engine renders only players that hold a sound
    if (! soundPoint || numSamples <= 0)
        return;
    jassert (numSamples <= workBuffer.getNumSamples());
    // An empty workBuffer would give chunks of length zero and the loop below would not end. The
    // second read channel is needed for the copy of a mono source.
    if (workBuffer.getNumSamples() == 0 || readBuffer.getNumChannels() < 2 ||
        readBuffer.getNumSamples() < minReadBufferFrames)
    {
        jassertfalse; // not prepared
        return;
    }

    std::copy (std::begin (sampler.channelGains), std::end (sampler.channelGains),
               targetChannelGains.begin());

    auto ratio = std::isfinite (playbackRatio) ? std::abs (playbackRatio) : 1.0f;
    ratio = std::min (ratio, players::maxPlaybackRatio);

    for (int done = 0; done < numSamples;)
    {
        const auto length =
            std::min ({numSamples - done, getMaxChunkLength (ratio), workBuffer.getNumSamples()});
        // The early return also skips streamer.advance, because reset has already reset the
        // streamer.
        if (! renderChunk (output, startSample + done, length))
            return; // the sound ended and the player reset itself
        done += length;
    }

    // Called once per block with the final position; the sign of the ratio tells the streamer the
    // direction of travel.
    streamer.advance (numSamples, readPosition, soundInfo.reverse ? -ratio : ratio, inLoop);
}

// The region that repeats. A wrap joins the loop end to loop start + crossfade, not to the loop
// start, because the crossfade has already played those first frames. For a loop from 1000 to 5000
// with crossfade 500, this is 1501 to 4999 forwards and 1000 to 4499 in reverse.
bool SoundPointPlayer::isInLoopBody (int frame) const noexcept
{
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    return soundInfo.reverse ? ls <= frame && frame < le - xf : ls + xf < frame && frame < le;
}

// Moves by at most one frame, so a single wrap is enough. Whether to wrap is decided before the
// step, which lets playback enter the loop from outside without being thrown back. With the loop
// 1000 to 5000 and crossfade 500, forward 4999.5 becomes 1500.5, and reverse 1500.2 becomes
// 4999.2.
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

bool SoundPointPlayer::renderChunk (juce::AudioBuffer<float>& output, int startSample, int n)
{
    const auto reverse = soundInfo.reverse;
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    // A loop no longer than two crossfades is not looped: playback runs straight through it.
    const auto loops = soundInfo.loopMode == 1 && xf >= 0 && ls + 2 * xf < le;

    auto ratio = std::isfinite (playbackRatio) ? std::abs (playbackRatio) : 1.0f;
    ratio = std::min (ratio, players::maxPlaybackRatio);
    const auto adv = (int)(ratio * (float)n);
    // One more than the whole frames travelled, to cover the fraction: ratio 1.5 over 101 samples
    // travels 151.5 frames, so adv is 151 and adv1 is 152.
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
        // While the frames ahead touch the loop, the end of the sound is not near, however close
        // the loop end is to the playable end.
        const auto spansLoop = loops && p0 - d < le && p1 - d > ls;
        if (! spansLoop)
        {
            // In source frames, hence the factor ratio: at ratio 2 with blocks of 512, that is
            // 1536 frames plus twice the fade's length in samples.
            const auto margin = (double)ratio * (1.5 * blockSize + (double)players::fadeOutSeconds *
                                                                       playbackSampleRate);
            if (reverse ? readPosition <= soundInfo.sourceStartSample + margin
                        : readPosition >= soundInfo.playbackEndSample - margin)
                fadeOut = true;
        }
    }

    // The read window, in the unrolled loop once playback is inside it.
    const auto base = (int)(readPosition - (reverse ? adv1 : 0));
    // Two frames before the lowest position and several after the highest leave room for the
    // interpolation taps. Position 1000.3, ratio 1.5 and 100 samples give the window 998 to 1157
    // forwards.
    auto first = std::max (base, 2) - 2;
    auto last = std::max (adv + base + 7, first);
    if (loops && inLoop && first < ls + xf)
    {
        // Inside the loop, frames below loop start + crossfade stand for the blended frames at the
        // loop end. With the loop 1000 to 5000 and crossfade 500, a window starting at 1490 is
        // read from 4990.
        first += le - (ls + xf);
        last += le - (ls + xf);
    }
    first = std::min (std::max (first, soundInfo.sourceStartSample), last);
    const auto length = std::min (last - first, readBuffer.getNumSamples());
    readWindow = {first, first + length};

    // Frames that are not available silence the window, but position and envelope still move on,
    // so the sound returns in time rather than late.
    const auto windowSilent = ! copyReadWindow (first, length);
    applyChannelGains (length, windowSilent);

    activeChannels = std::min (workBuffer.getNumChannels(), std::max (2, numSourceChannels));
    resample (first, n, ratio);
    applyEnvelope (n, activeChannels);
    const auto factor = applyGainRamp (n, activeChannels);

    const auto outputChannels = output.getNumChannels();
    // Adds to what the output already holds. With fewer output channels the extra ones fold round,
    // so a mono output receives the sum of both.
    if (outputChannels > 0)
        for (int c = 0; c < activeChannels; ++c)
            output.addFrom (c % outputChannels, startSample, workBuffer, c, 0, n, factor);

    reportedPosition = readPosition;
    reportedEnvelope = currentEnvelopeValue * getNoteVelocity();

    const auto reachedEnd = reverse ? readPosition <= soundInfo.sourceStartSample
                                    : soundInfo.playbackEndSample <= readPosition;
    // Checked after mixing, so the last chunk is still heard.
    if (envelope.state == EnvelopeState::idle || reachedEnd)
    {
        reset();
        return false;
    }
    return true;
}

// Gathers the window piece by piece from whichever streamer buffers hold it. It is all or nothing:
// if one piece is missing, the window is cleared and false returned, so no half-filled or stale
// audio is played.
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
            // A piece stops at the loop end, where the read position jumps.
            if (inLoop)
                m = std::min (m, le - p);
            // Without progress the loop would not end, so an empty piece counts as missing.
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
                // Continues after the crossfade's source frames, which blendCrossfade has just
                // mixed in: with loop 1000 to 5000 and crossfade 500, 5000 becomes 1500.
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

// Fades the frames before the loop end into those after the loop start, so the jump to loop start
// + crossfade meets matching audio. With loop 1000 to 5000 and crossfade 500, frame 4750 is mixed
// half and half with frame 1250. The frames must already be in readBuffer at offset; false means
// the other side is not available.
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
        // The blended side may span several streamer buffers, so the fade is also done in pieces,
        // with t continuing across them.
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
    // The share of the old gain left after length source frames: 100 frames keep about 0.366 of
    // the distance to the target. Being exponential, it reaches the same value however the block
    // is chunked.
    const auto g = std::pow ((double)0.99f, (double)length);
    const auto workChannels = workBuffer.getNumChannels();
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
        // Updated for silent windows too, so the glide does not wait for audio to arrive.
        channelGains[(size_t)i] = next;
    }
    // Copied after the gain, so both sides carry the same level.
    if (channels == 1 && ! windowSilent && length > 0)
        readBuffer.copyFrom (1, 0, readBuffer, 0, 0, length);
}

void SoundPointPlayer::resample (int first, int numSamples, float ratio)
{
    const auto ls = loopRange.getStart(), le = loopRange.getEnd();
    const auto xf = soundInfo.loopCrossfadeSamples;
    const auto loops = soundInfo.loopMode == 1 && xf >= 0 && ls + 2 * xf < le;
    const auto reverse = soundInfo.reverse;
    const auto direction = reverse ? -1.0 : 1.0;
    const auto wholeSteps = (int)ratio;
    // The cubic tap reads two frames beyond x, so the highest usable x is length - 3.
    const auto lastTap = readWindow.second - readWindow.first - 3;
    const auto floor = (double)soundInfo.sourceStartSample;
    const auto cubic = sampler.interpolationQuality.load() != 0;

    const float* sources[players::maxSourceChannels];
    float* destinations[players::maxSourceChannels];
    const auto channels = std::min (activeChannels, players::maxSourceChannels);
    for (int c = 0; c < channels; ++c)
    {
        sources[c] = readBuffer.getReadPointer (c);
        destinations[c] = workBuffer.getWritePointer (c);
    }

    auto pos = readPosition;
    auto flag = inLoop;
    for (int j = 0; j < numSamples; ++j)
    {
        const auto i = (int)pos;
        const auto frac = pos - i;
        // Positions that wrapped lie below the shifted window start and are moved up by the
        // distance of one wrap. With first 4990, loop 1000 to 5000 and crossfade 500, position
        // 1502 maps to index 12.
        auto x = i >= first ? i - first : i - (ls + first + xf) + le;
        if (x < 0 || x > lastTap)
        {
            ++outOfWindowReads;
            // Keeps the tap within the window; the counter records that the position had left it.
            x = std::clamp (x, 0, std::max (lastTap, 0));
        }
        if (cubic)
            for (int c = 0; c < channels; ++c)
                destinations[c][j] = Cubic::tap (sources[c], x, frac);
        else
            for (int c = 0; c < channels; ++c)
                destinations[c][j] = Linear::tap (sources[c], x, frac);

        // Splits the ratio into steps of at most one frame, as stepPosition requires: 2.5 becomes
        // 1, 1 and 0.5.
        for (int k = 0; k <= wholeSteps; ++k)
        {
            const auto step = std::min (1.0f, ratio - (float)k);
            if (step <= 0.0f)
                break;
            pos = loops ? stepPosition (pos, direction * step) : pos + direction * step;
        }
        // Reverse playback never reads before the start of the sound's region.
        if (reverse && pos < floor)
            pos = floor;
        if (loops && ! flag && isInLoopBody ((int)pos))
            flag = true;
    }
    readPosition = pos;
    // The next chunk's window uses this flag to decide whether to wrap and blend.
    inLoop = flag;
}

// The envelope is stepped at a lower rate and interpolated between the last two values, so what is
// heard lags it by one step.
void SoundPointPlayer::applyEnvelope (int numSamples, int numChannels)
{
    auto* values = envelopeBuffer.getWritePointer (0);
    for (int j = 0; j < numSamples; ++j)
    {
        envelopePhase += envelopePhaseIncrement;
        float value;
        if (envelopePhase < 1.0f)
        {
            value =
                previousEnvelopeValue + (nextEnvelopeValue - previousEnvelopeValue) * envelopePhase;
        }
        else
        {
            envelopePhase = 0.0f;
            float next;
            if (! fadeOut)
            {
                envelope.step();
                next = (float)envelope.output;
            }
            else
            {
                // A fade starts from the level last heard, not from the envelope's output, and the
                // envelope is not stepped meanwhile, so the two do not compete.
                next = currentEnvelopeValue - fadeOutStep;
                if (next < 0.0f)
                {
                    // The fade has ended: silence from here to the end of the block.
                    fadeOut = false;
                    envelope.stop();
                    next = 0.0f;
                    // Cleared before the shift below, so the previous value also becomes 0 and no
                    // further interpolation is heard.
                    nextEnvelopeValue = 0.0f;
                }
            }
            previousEnvelopeValue = nextEnvelopeValue;
            nextEnvelopeValue = next;
            value = previousEnvelopeValue;
        }
        currentEnvelopeValue = value;
        values[j] = value;
    }
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::multiply (workBuffer.getWritePointer (c), values, numSamples);
}

// Returns the factor still to be applied while mixing. A steady gain is returned as it is; a
// changing one is multiplied into workBuffer sample by sample and 1 is returned, so it is not
// applied twice.
float SoundPointPlayer::applyGainRamp (int numSamples, int numChannels)
{
    const auto target = playbackGain;
    // A gain at zero jumps to its target, as after setSoundPoint; later changes glide.
    if (std::abs (gain.getCurrentValue()) < 1e-5f)
        gain.setCurrentAndTargetValue (target);
    else if (! palvex::approximatelyEqual (gain.getTargetValue(), target))
        gain.setTargetValue (target);

    if (! gain.isSmoothing() || std::abs (gain.getCurrentValue() - gain.getTargetValue()) < 1e-5f)
        return target;

    for (int j = 0; j < numSamples; ++j)
    {
        const auto g = gain.getNextValue();
        for (int c = 0; c < numChannels; ++c)
            workBuffer.getWritePointer (c)[j] *= g;
    }
    return 1.0f;
}
} // namespace sampler2
