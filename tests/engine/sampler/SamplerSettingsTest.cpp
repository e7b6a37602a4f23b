/*
 * Checks the settings a freshly built Sampler starts with, and that its velocity curve is replaced
 * and copied only under the note state lock. The two locking tests share one pattern: the test
 * thread holds the lock as a rendering audio thread would, a second thread makes the call, and a
 * flag shows that the call has not finished until the lock is released.
 */
#include "engine/sampler/Sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST (SamplerSettings, ANewSamplerHasTheDocumentedDefaults)
{
    sampler2::Sampler sampler (false);
    EXPECT_EQ (sampler.interpolationQuality.load(), 1);
    EXPECT_EQ (sampler.streamJobSize.load(), 8192);
    EXPECT_EQ (sampler.preloadSize.load(), 10000);
    EXPECT_EQ (sampler.maxRepitch.load(), 36.0f);
    EXPECT_EQ (sampler.tone.load(), 0);
    EXPECT_EQ (sampler.ambienceHoldTime.load(), 3.0f);
    EXPECT_EQ (sampler.glideTime.load(), 0.0f);
    EXPECT_FALSE (sampler.mpeEnabled.load());
    EXPECT_EQ (sampler.pitchBendRange.load(), 2);
    EXPECT_EQ (sampler.perNotePitchBendRange.load(), 48);
    EXPECT_TRUE (sampler.realtime);
    EXPECT_FALSE (sampler.forceSync.load());
    EXPECT_FLOAT_EQ (sampler.velocityCurve.getValue (0.5f), 0.5f);
}

TEST (SamplerSettings, ANewVelocityCurveWaitsForTheNoteStateLock)
{
    sampler2::Sampler sampler (false);
    // The control point lies far below the diagonal, so the curve sags: at 0.5 it reads under 0.4,
    // where the default curve reads 0.5.
    const SegmentCurve bent ({Segment ({0.0f, 0.0f}, {1.0f, 1.0f}, {0.9f, 0.1f})});

    // While the audio thread renders a block (it holds the lock), the curve stays.
    std::atomic<bool> replaced{false};
    // Declared outside the locked scope so that the join comes after the release; joining while
    // holding the lock would deadlock.
    std::thread setter;
    {
        // The call has to come from another thread, because a JUCE CriticalSection is re-entrant
        // and would let its owner straight through.
        const juce::ScopedLock lock (sampler.getNoteStateLock());
        setter = std::thread (
            [&]
            {
                sampler.setVelocityCurve (bent);
                replaced = true;
            });
        // Gives the setter time to reach the lock. A setter that starts late also leaves the flag
        // false, so a slow machine cannot make the next check fail.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (replaced.load());
        EXPECT_FLOAT_EQ (sampler.velocityCurve.getValue (0.5f), 0.5f);
    }
    setter.join();
    EXPECT_TRUE (sampler.velocityCurve == bent);
    EXPECT_LT (sampler.velocityCurve.getValue (0.5f), 0.4f);
}

TEST (SamplerSettings, EverySourceChannelStartsAtUnityGain)
{
    sampler2::Sampler sampler (false);
    for (float gain : sampler.channelGains)
        EXPECT_EQ (gain, 1.0f);
}

TEST (SamplerSettings, TheVelocityCurveIsCopiedUnderTheNoteStateLock)
{
    sampler2::Sampler sampler (false);
    const SegmentCurve bent ({Segment ({0.0f, 0.0f}, {1.0f, 1.0f}, {0.9f, 0.1f})});
    // Assigned without the lock, as no second thread exists yet.
    sampler.velocityCurve = bent;
    EXPECT_EQ (sampler.copyVelocityCurve(), bent);

    // While another thread holds the lock (the audio thread rendering, or a replacement of the
    // curve), the copy waits for it.
    std::atomic<bool> copied{false};
    std::thread reader;
    {
        const juce::ScopedLock lock (sampler.getNoteStateLock());
        reader = std::thread (
            [&]
            {
                const auto copy = sampler.copyVelocityCurve();
                // Stores the comparison rather than plain completion, so true after the join means
                // both that the copy finished and that it equals the curve.
                copied = copy == bent;
            });
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (copied.load());
    }
    reader.join();
    EXPECT_TRUE (copied.load());
}
