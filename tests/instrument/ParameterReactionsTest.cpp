#include "tests/instrument/InstrumentRig.h"

#include "tests/engine/sampler/SamplerRig.h"

#include <cmath>
#include <utility>
#include <vector>

using namespace instrument_test;
using sampler2::LayerType;
using sampler_test::SamplerRig;

namespace
{
struct Note
{
    int note;
    int channel = 1;
};

/** Three sounds a fifth-ish apart, each recorded at its own frequency, so the spectrum tells
    which one a note chose and at what pitch it plays. */
constexpr double hzAt48 = 200.0, hzAt60 = 300.0, hzAt72 = 450.0;

double repitched (double hz, int soundNote, double playedNote)
{
    return hz * std::pow (2.0, (playedNote - soundNote) / 12.0);
}

sampler2::SoundPoint point (InstrumentRig& rig, int note, double hz)
{
    sampler2::SoundInfo info;
    info.sourceFile = rig.sine (juce::String (note), hz, 3.0);
    sampler2::SoundPoint p;
    p.soundInfo = info;
    p.pointMidiNote = note;
    p.pointVelocity = 0.5f;
    p.soundID = note;
    return p;
}

void loadThreeSounds (InstrumentRig& rig)
{
    const auto mapping = SamplerRig::mapping (
        {SamplerRig::layer (LayerType::noteOn, {{point (rig, 48, hzAt48), point (rig, 60, hzAt60),
                                                 point (rig, 72, hzAt72)}})});
    rig.loadMapping (
        testing_support::writeMapping (rig.home.getHome().getChildFile ("three.sm2"), mapping));
}

constexpr double heard = 0.02; // per second of audio: a sine of amplitude 0.04 and more
constexpr double unheard = 0.002;

struct Reaction
{
    const char* what;
    bool realtime;
    std::vector<std::pair<const char*, float>> changes;
    std::vector<Note> held;     // started before the changes
    std::vector<double> heldOn; // still sounding after the changes
    std::vector<double> heldOff;
    int voiceCountBeforeABlock; // the sampler's count right after the changes
    std::vector<Note> played;   // started after the changes
    std::vector<double> sounding, silent;
    int voicesSounding = -1;
};
} // namespace

class ParameterReactions : public ::testing::TestWithParam<Reaction>
{
};

TEST_P (ParameterReactions, AreHeardInWhatPlaysNext)
{
    const auto& r = GetParam();
    InstrumentRig rig (r.realtime);
    loadThreeSounds (rig);

    for (const auto& n : r.held)
        rig.at (0.0, sampler_test::on (n.note, n.channel));
    rig.renderFor (0.2);

    for (const auto& [uid, value] : r.changes)
        rig.set (uid, value);
    EXPECT_EQ (rig.sampler().maxVoices.load(), r.voiceCountBeforeABlock);

    const auto changed = (double)rig.recordedLeft.size() / rate;
    rig.renderFor (0.3);
    for (const auto hz : r.heldOn)
        EXPECT_GT (rig.strength (hz, changed + 0.15, changed + 0.3), heard) << hz << " Hz";
    for (const auto hz : r.heldOff)
        EXPECT_LT (rig.strength (hz, changed + 0.15, changed + 0.3), unheard) << hz << " Hz";

    const auto started = (double)rig.recordedLeft.size() / rate;
    for (const auto& n : r.played)
        rig.at (0.0, sampler_test::on (n.note, n.channel));
    rig.renderFor (0.4);
    for (const auto hz : r.sounding)
        EXPECT_GT (rig.strength (hz, started + 0.1, started + 0.4), heard) << hz << " Hz";
    for (const auto hz : r.silent)
        EXPECT_LT (rig.strength (hz, started + 0.1, started + 0.4), unheard) << hz << " Hz";
    if (r.voicesSounding >= 0)
    {
        EXPECT_EQ ((int)rig.sampler().activeVoices.size(), r.voicesSounding);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, ParameterReactions,
    ::testing::Values (
        // The next note plays the sound chosen for the note 12 semitones up, at its own pitch;
        // the sounding note keeps its sound.
        Reaction{"tone -12",
                 false,
                 {{"tone", -12.0f}},
                 {{60}},
                 {hzAt60},
                 {},
                 64,
                 {{48}},
                 {hzAt60, repitched (hzAt60, 60, 48)},
                 {hzAt48}},
        // Note 59 raised to 60 plays the sound of 60 at its own pitch, where it would play
        // that sound a semitone down.
        Reaction{"detune +1",
                 false,
                 {{"detune", 1.0f}},
                 {},
                 {},
                 {},
                 64,
                 {{59}},
                 {hzAt60},
                 {repitched (hzAt60, 60, 59)}},
        Reaction{"midiChannel 3",
                 false,
                 {{"midiChannel", 3.0f}},
                 {},
                 {},
                 {},
                 64,
                 {{60, 1}, {72, 3}},
                 {hzAt72},
                 {hzAt60}},
        Reaction{"midiChannel 0",
                 false,
                 {{"midiChannel", 3.0f}, {"midiChannel", 0.0f}},
                 {},
                 {},
                 {},
                 64,
                 {{60, 1}, {72, 5}},
                 {hzAt60, hzAt72},
                 {}},
        // In real time every voice stops at the next block, then the count applies.
        Reaction{"maxVoices 2 in real time",
                 true,
                 {{"maxVoices", 2.0f}},
                 {{48}, {60}, {72}},
                 {},
                 {hzAt48, hzAt60, hzAt72},
                 64,
                 {{48}, {60}, {72}},
                 {},
                 {},
                 2},
        // Offline at once: the notes within the count sound on.
        Reaction{"maxVoices 2 offline",
                 false,
                 {{"maxVoices", 2.0f}},
                 {{48}, {60}, {72}},
                 {hzAt48, hzAt60},
                 {hzAt72},
                 2,
                 {},
                 {},
                 {},
                 2}),
    [] (const ::testing::TestParamInfo<Reaction>& info)
    {
        auto name = juce::String (info.param.what)
                        .retainCharacters (
                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        return (name + juce::String (info.index)).toStdString();
    });

TEST (ParameterReaction, VoiceCountChangedTwiceBeforeABlockEndsAtTheLast)
{
    InstrumentRig rig (true);
    rig.set ("maxVoices", 32.0f);
    rig.set ("maxVoices", 64.0f);
    rig.renderFor (0.1);
    EXPECT_EQ (rig.sampler().maxVoices.load(), 64);
    EXPECT_FALSE (rig.sampler().maxVoicesChangePending.load());
}

namespace
{
/** Every kind of layer the noise gains touch or leave, each with a sound of its own. */
struct NoiseMapping
{
    static constexpr double noteHz = 300.0, releaseHz = 1000.0, freeReleaseHz = 1300.0,
                            pedalDownHz = 1700.0, pedalUpHz = 2100.0;

    explicit NoiseMapping (InstrumentRig& rig)
    {
        const auto one = [&rig] (double hz)
        {
            sampler2::SoundInfo info;
            info.sourceFile = rig.sine (juce::String ((int)hz), hz, 0.4);
            sampler2::SoundPoint p;
            p.soundInfo = info;
            p.pointMidiNote = 60;
            p.pointVelocity = 0.5f;
            p.soundID = (int)hz;
            return std::vector<std::vector<sampler2::SoundPoint>>{{p}};
        };
        auto release = SamplerRig::layer (LayerType::noteOff, one (releaseHz));
        auto freeRelease = SamplerRig::layer (LayerType::noteOff, one (freeReleaseHz));
        freeRelease.ignoreSustain = true;
        // A release sound is a one-shot dying away over the layer's release time.
        release.adsr.release = freeRelease.adsr.release = 5.0f;
        file = testing_support::writeMapping (
            rig.home.getHome().getChildFile ("noise.sm2"),
            SamplerRig::mapping ({SamplerRig::layer (LayerType::noteOn, one (noteHz)), release,
                                  freeRelease,
                                  SamplerRig::layer (LayerType::sustainOn, one (pedalDownHz)),
                                  SamplerRig::layer (LayerType::sustainOff, one (pedalUpHz))},
                                 "noise"));
    }

    /** The pedal down and up, then a note, each sound in a window of its own. */
    static void play (InstrumentRig& rig)
    {
        rig.clearRecording();
        rig.at (0.0, sampler_test::pedal (true));
        rig.at (0.5, sampler_test::pedal (false));
        rig.at (1.0, sampler_test::on (60));
        rig.at (1.5, sampler_test::off (60));
        rig.renderFor (2.0);
    }

    static std::vector<double> strengths (InstrumentRig& rig)
    {
        return {rig.strength (noteHz, 1.05, 1.35), rig.strength (releaseHz, 1.55, 1.85),
                rig.strength (freeReleaseHz, 1.55, 1.85), rig.strength (pedalDownHz, 0.05, 0.35),
                rig.strength (pedalUpHz, 0.55, 0.85)};
    }

    juce::File file;
};
} // namespace

TEST (ParameterReaction, NoiseGainsReachTheLayersOfTheMappingThroughItsTransform)
{
    InstrumentRig rig;
    const NoiseMapping noise (rig);
    rig.loadMapping (noise.file);
    NoiseMapping::play (rig);
    const auto before = NoiseMapping::strengths (rig);
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_GT (before[i], heard) << "sound " << i;

    rig.set ("hammerGain", 6.0f);
    rig.set ("pedalGain", -60.0f);
    const auto transformed = [&rig]
    {
        const auto& layers = rig.sampler().mappingManager.audioState.layers;
        return layers.size() == 5 && layers[2].layerGainPlaybackDB == 6.0f &&
               layers[4].layerGainPlaybackDB == -60.0f;
    };
    ASSERT_TRUE (testing_support::pumpMessagesUntil (
        [&]
        {
            rig.renderSilence();
            return transformed();
        }));
    const auto& layers = rig.sampler().mappingManager.audioState.layers;
    EXPECT_EQ (layers[0].layerGainPlaybackDB, 0.0f); // the note layer: never changed
    EXPECT_EQ (layers[1].layerGainPlaybackDB, 0.0f); // held back by the pedal: at most 0 dB
    EXPECT_EQ (layers[3].layerGainPlaybackDB, -60.0f);

    NoiseMapping::play (rig);
    const auto after = NoiseMapping::strengths (rig);
    EXPECT_NEAR (after[0] / before[0], 1.0, 0.02);
    EXPECT_NEAR (after[1] / before[1], 1.0, 0.02);
    EXPECT_NEAR (after[2] / before[2], std::pow (10.0, 6.0 / 20.0), 0.05);
    EXPECT_LT (after[3] / before[3], 0.002);
    EXPECT_LT (after[4] / before[4], 0.002);
}

namespace
{
struct PublishedJobs : sampler2::MappingManager::Listener
{
    void mappingStateUpdate (sampler2::MappingLoadJob&) override { ++count; }
    std::atomic<int> count{0};
};
} // namespace

TEST (ParameterReaction, ReleaseTimeReloadsTheCurrentMappingFile)
{
    InstrumentRig rig;
    const NoiseMapping noise (rig);
    rig.loadMapping (noise.file);

    PublishedJobs published;
    rig.sampler().mappingManager.addListener (&published);
    rig.set ("releaseTime", 0.5f);
    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [&]
        {
            rig.renderSilence();
            return published.count > 0;
        }));
    rig.sampler().mappingManager.removeListener (&published);
    EXPECT_EQ (rig.sampler().getCurrentFileBackedJob()->mapping.file, noise.file);
}

TEST (ParameterReaction, NothingLoadedGivesNothing)
{
    InstrumentRig rig;
    for (const auto& [uid, value] : std::vector<std::pair<const char*, float>>{
             {"hammerGain", 6.0f}, {"pedalGain", -60.0f}, {"releaseTime", 0.9f}, {"tone", 3.0f}})
        rig.set (uid, value);
    EXPECT_FALSE (rig.sampler().getCurrentFileBackedJob().has_value());

    rig.at (0.0, sampler_test::on (60));
    rig.renderFor (0.3);
    EXPECT_EQ (rig.peak(), 0.0f);
    EXPECT_EQ (rig.sampler().mappingManager.audioState.layers.size(), 0u);
}

TEST (ParameterReaction, AReloadThatFailsIsToldAndChangesNothing)
{
    InstrumentRig rig;
    const NoiseMapping noise (rig);
    // Loaded without the samples folder's cache, so the reload reads the file again.
    const auto mapping = sampler2::FileBackedMapping::fromFile (noise.file);
    ASSERT_TRUE (mapping.has_value());
    rig.processor->getMappingFileAttachment().loadMapping ("rig", *mapping);
    rig.waitUntilPlayable ("noise");

    ASSERT_TRUE (
        noise.file.replaceWithText (R"({"name": "noise", "layers": [{"noteGroups": 3}]})"));
    {
        const auto& manager = rig.processor->getMappingFileManager();
        const juce::SpinLock::ScopedLockType lock (manager.cacheLock);
        ASSERT_TRUE (manager.mappings.empty());
    }
    testing::internal::CaptureStderr();
    rig.set ("hammerGain", 6.0f);
    const auto told = testing::internal::GetCapturedStderr();
    EXPECT_NE (told.find ("hammerGain"), std::string::npos) << told;

    rig.renderFor (0.2);
    const auto& layers = rig.sampler().mappingManager.audioState.layers;
    ASSERT_EQ (layers.size(), 5u);
    EXPECT_EQ (layers[2].layerGainPlaybackDB, 0.0f);
    EXPECT_EQ (rig.sampler().getCurrentFileBackedJob()->mapping.file, noise.file);
}
