// Whatever a mapping file or a sample holds, the output stays finite and within reason: levels,
// gains and envelopes are used within sensible ranges, and samples that are not finite play as
// silence.
#include "tests/engine/sampler/SamplerRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace sampler_test;

namespace
{
// The edit gets the mapping, layer and sound point while they are still separate values, so a case
// changes just the fields it is about.
struct HostileMapping
{
    const char* name;
    std::function<void (MappingState&, Layer&, SoundPoint&)> edit;
    double largestPeak; // the source's sine peaks at 0.5
};

std::ostream& operator<< (std::ostream& out, const HostileMapping& c) { return out << c.name; }

class HostileValues : public ::testing::TestWithParam<HostileMapping>
{
};

// Still finite, so a check for infinity or NaN lets it through, yet converting it from decibels to
// a linear factor overflows a float.
constexpr float huge = 1.0e38f;
const float notANumber = std::numeric_limits<float>::quiet_NaN();

/** The first bad sample of the recording, or -1. */
long firstNonFinite (const std::vector<float>& recording)
{
    // Returning the index makes a failed check name the sample where the output went bad.
    for (size_t i = 0; i < recording.size(); ++i)
        if (! std::isfinite (recording[i]))
            return (long)i;
    return -1;
}
} // namespace

TEST_P (HostileValues, GiveFiniteBoundedOutput)
{
    SamplerRig rig;
    auto point = rig.sound (60, 440.0, 2.0);
    auto layer = SamplerRig::layer (LayerType::noteOn, {});
    auto state = SamplerRig::mapping ({});
    // The edit has to come before the nesting below: push_back stores a copy and returns a new
    // vector, so a later change to the point or layer would not reach the loaded mapping.
    GetParam().edit (state, layer, point);
    LayerNoteGroup group;
    group.soundPoints = group.soundPoints.push_back (point);
    layer.noteGroups = layer.noteGroups.push_back (group);
    state.layers = state.layers.push_back (layer);
    rig.load (state);

    rig.at (0.0, on (60, 1, 127));
    rig.at (0.5, off (60));
    rig.renderUntil (1.0);

    EXPECT_EQ (firstNonFinite (rig.getRecording()), -1);
    EXPECT_LE (rig.peak (0.0, 1.0), GetParam().largestPeak);
    // The values stay as they were read; only their use is bounded.
    const auto& played = rig.sampler.mappingManager.audioState;
    ASSERT_EQ (played.layers.size(), 1u);
    // Bytes are compared because NaN is not equal to itself: with ==, the envelope case that holds
    // NaN would fail even if its fields were untouched.
    EXPECT_EQ (std::memcmp (&played.layers[0].adsr, &layer.adsr, sizeof (layer.adsr)), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, HostileValues,
    ::testing::Values (
        // At most +24 dB in all, however the gains are spread.
        HostileMapping{"aHugeMappingGain", [] (auto& m, auto&, auto&) { m.gainDB = huge; }, 8.0},
        HostileMapping{"aHugePlaybackLevel",
                       [] (auto&, auto&, auto& p) { p.playbackLevelDb = huge; }, 8.0},
        HostileMapping{"hugeLayerGains",
                       [] (auto&, auto& l, auto&)
                       {
                           l.layerGainDB = huge;
                           l.layerGainPlaybackDB = 100.0f;
                       },
                       8.0},
        HostileMapping{"everyGainAt24dB",
                       [] (auto& m, auto& l, auto& p)
                       {
                           // Four gains of 24 dB add up to 96 dB, a factor of about 63000. Held to
                           // 24 dB in all, the factor is about 15.85 and the 0.5 source peaks near
                           // 7.92, just under the limit of 8.
                           m.gainDB = l.layerGainDB = l.layerGainPlaybackDB = 24.0f;
                           p.playbackLevelDb = 24.0f;
                       },
                       8.0},
        HostileMapping{"gainsThatAreNotNumbers",
                       [] (auto& m, auto& l, auto& p)
                       {
                           m.gainDB = l.layerGainDB = notANumber;
                           p.playbackLevelDb = notANumber;
                       },
                       0.5},
        // Attack -5 and sustain 50 once made a peak of 9.4 from a 0.3 source.
        HostileMapping{"aWildEnvelope",
                       [] (auto&, auto& l, auto&) {
                           // Used directly as a level, a sustain of 50 would lift the 0.5 source
                           // to 25.
                           l.adsr = {-5.0f, 0.1f, 50.0f, 0.1f};
                       },
                       0.5},
        HostileMapping{"envelopeTimesThatAreNotNumbers",
                       [] (auto&, auto& l, auto&) {
                           l.adsr = {notANumber, huge, notANumber, -huge};
                       },
                       0.5}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (HostileSamples, NotFiniteSamplesInAFloatFilePlayAsSilence)
{
    SamplerRig rig;
    testing_support::AudioFileSpec spec;
    spec.bitsPerSample = 32;
    spec.numChannels = 2;
    spec.numFrames = samplesOf (2.0);
    const auto sine = testing_support::sine (440.0, rate, 0.5f);
    // Bad frames recur through the whole file, at 7, 507, 1007 and so on, so both the preloaded
    // start and the streamed rest contain them. The infinities have opposite signs in the two
    // channels, so summing the channels would give NaN.
    spec.sample = [sine] (int channel, int frame)
    {
        if (frame % 1000 == 7)
            return std::numeric_limits<float>::quiet_NaN();
        if (frame % 1000 == 507)
            return channel == 0 ? std::numeric_limits<float>::infinity()
                                : -std::numeric_limits<float>::infinity();
        return sine (channel, frame);
    };
    SoundInfo info;
    info.sourceFile = testing_support::writeAudioFile (rig.dir / "bad.wav", spec);
    SoundPoint point;
    point.soundInfo = info;
    point.pointMidiNote = 60;
    point.soundID = 1;
    rig.sampler.preloadSize = 20000; // the rest is streamed
    rig.load (SamplerRig::mapping ({SamplerRig::layer (LayerType::noteOn, {{point}})}));

    rig.at (0.0, on (60));
    rig.at (1.5, off (60));
    rig.renderUntil (1.8);

    EXPECT_EQ (firstNonFinite (rig.getRecording()), -1);
    // Without this check a sampler that muted the whole file would pass, since silence is finite
    // and has no peak.
    EXPECT_GT (rig.amplitudeAt (440.0, 0.1, 1.4), 0.1);
    // An infinity clamped to full scale would be finite but reach 1.0, so the limit stays at the
    // sine's own peak.
    EXPECT_LE (rig.peak (0.0, 1.8), 0.5);
}
