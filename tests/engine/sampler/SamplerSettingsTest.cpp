#include "engine/sampler/Sampler.h"

#include <gtest/gtest.h>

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

TEST (SamplerSettings, EverySourceChannelStartsAtUnityGain)
{
    sampler2::Sampler sampler (false);
    for (float gain : sampler.channelGains)
        EXPECT_EQ (gain, 1.0f);
}
