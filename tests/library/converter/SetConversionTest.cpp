/*
 * Converts one hand-written set and compares the layers and sounds that come out with two tables
 * of expected values, then checks the two integer readers on their own. The fixture calls the
 * converter directly, without queue or thread, and gets the mapping back as an optional. Layer
 * rows are matched by position; sound rows name their layer and their place in its single note
 * group. A change to the set's text therefore has to be carried into both tables, including the
 * ids, which run on across layers.
 */
#include "library/converter/SampleMapConverter.h"
#include "library/converter/SetPropertyReading.h"

#include "tests/library/converter/ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace converter_testing;
using namespace testing_support;
using sampler2::ADSRParams;
using sampler2::LayerType;

namespace
{
// Every layer and sound field the reading of a set decides, in one hand-written set: the
// values of the older program's files are text, read leniently.
const char* const uprightSet = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<SampleSet name="Upright" monolithpath="upright.wav">
  <Layer layername="Sustain" trigger="Note On" gain="0.5" visible="yes">
    <sounds>
      <sound sourceSampleRate="44100" monolithStartSample="1000" monolithEndSample="9000"
             startSample="10" endSample="5000" loopStart="0.05" loopEnd="0.1"
             loopCrossfadeSeconds="0.01" usingMonolith="1" rootMidiNote="69" maxSample="0.8"
             detuneCents="12.7" attack="0.5" decay="0.2" sustain="0.3" release="0.7"
             shouldRepitch="1" shouldUseVelocity="0" minVelocity="5" maxNoteOnLength="2.5">
        <velocity noteVel="60|100"/>
      </sound>
      <multi>
        <sounds>
          <sound monolithStartSample="1000" startSample="10" endSample="5000" loopStart="0.5"
                 usingMonolith="true" rootMidiNote="60" detuneCents="-3"><v noteVel="64"/></sound>
          <ignored monolithStartSample="5" usingMonolith="1"/>
          <multi>
            <sounds>
              <sound monolithStartSample="100" monolithEndSample="300" endSample="150"
                     loopStart="0.001" loopEnd="0.002" usingMonolith="0" path="/samples/own.wav"
                     rootMidiNote="127"><v noteVel="1|2|3"/></sound>
            </sounds>
          </multi>
        </sounds>
      </multi>
      <sound monolithStartSample="1000" endSample="2147483647" usingMonolith="yes"
             rootMidiNote="48"/>
    </sounds>
  </Layer>
  <Layer layername="Release" trigger="Note Off (No Sustain)" gain="0" visible="1">
    <sounds><sound shouldRepitch="1" attack="0.01" decay="0.5" sustain="0.2" release="1.5"
                   usingMonolith="1" monolithEndSample="4000" endSample="4000" loopEnd="0.05"/></sounds>
  </Layer>
  <Layer layername="Pedal" trigger="Sustain On" visible="no" gain="-1">
    <sounds><sound usingMonolith="1" monolithEndSample="4000" endSample="4000" loopEnd="0.05"/></sounds>
  </Layer>
  <Group layername="Lower" trigger="note on" visible="TRUE">
    <sounds><sound attack="0.9" release="2" shouldRepitch="-1" usingMonolith="1"
                   monolithEndSample="4000" endSample="4000" loopEnd="0.05"/></sounds>
  </Group>
  <Layer layername="Hammer" trigger="Note On (1)" visible="false">
    <sounds><sound attack="0.2" usingMonolith="1" monolithEndSample="4000" endSample="4000"
                   loopEnd="0.05"/></sounds>
  </Layer>
  <Layer layername="Empty" trigger="Sustain Off" visible="0"><sounds/></Layer>
  <Layer layername="Bare"/>
  <Layer layername="Off" trigger="None" visible="false">
    <sounds><sound shouldRepitch="true" shouldUseVelocity="0" usingMonolith="1"
                   monolithEndSample="4000" endSample="4000" loopEnd="0.05"/></sounds>
  </Layer>
</SampleSet>
)xml";

// The values are attack, decay, sustain and release. The first envelope is expected where a layer
// has sounds but its trigger takes nothing from their envelopes; the second where a layer has no
// sounds at all.
constexpr ADSRParams noteOnEnvelope{0.0f, 0.4f, 1.0f, 0.1f};
constexpr ADSRParams constructorEnvelope{0.01f, 0.4f, 1.0f, 0.04f};

struct ExpectedLayer
{
    const char* name;
    LayerType type;
    // Yes, 1 and TRUE read as visible; no, false and 0 as hidden. Without the attribute the layer
    // is visible, as in Bare.
    bool visible;
    // How much of the sound's envelope is used depends on the trigger. Release takes all four
    // values and Hammer the attack of 0.2 alone, while Sustain and Lower ignore theirs: an attack
    // of 0.5 or 0.9 in the set still gives 0.
    ADSRParams adsr;
    // The flags are read as integers: -1 turns repitch on, while the word true has no leading
    // digits, reads as 0 and turns it off in the layer Off. Release stays without repitch although
    // its sound says 1.
    bool repitch, useNoteOnVelocity, ignoreSustain;
    int retriggerMode;
    // A linear gain becomes decibels: 0.5 gives 20 * log10 (0.5) = -6.0206. Gains of 0 and -1 have
    // no usable logarithm and give the floor of -100; a missing gain gives 0.
    float gainDB, minVelocity, maxNoteOnTime;
    // Sustain has four: two directly in it and two in nested multi groups. The element named
    // ignored adds none, though it has sound attributes.
    size_t points;
};

const ExpectedLayer expectedLayers[] = {
    {"Sustain", LayerType::noteOn, true, noteOnEnvelope, true, false, false, 0, -6.0206f, 5.0f,
     2.5f, 4},
    {"Release",
     LayerType::noteOff,
     true,
     {0.01f, 0.5f, 0.2f, 1.5f},
     false,
     true,
     true,
     2,
     -100.0f,
     0,
     0,
     1},
    {"Pedal", LayerType::sustainOn, false, noteOnEnvelope, true, true, false, 0, -100.0f, 0, 0, 1},
    {"Lower", LayerType::noteOn, true, noteOnEnvelope, true, true, false, 0, 0.0f, 0, 0, 1},
    {"Hammer",
     LayerType::noteOn1,
     false,
     {0.2f, 0.4f, 1.0f, 0.1f},
     true,
     true,
     false,
     0,
     0.0f,
     0,
     0,
     1},
    {"Empty", LayerType::sustainOff, false, constructorEnvelope, true, true, false, 0, 0.0f, 0, 0,
     0},
    {"Bare", LayerType::noteOn, true, constructorEnvelope, true, true, false, 0, 0.0f, 0, 0, 0},
    {"Off", LayerType::none, false, noteOnEnvelope, false, false, false, 0, 0.0f, 0, 0, 1},
};

struct ExpectedSound
{
    int id;
    size_t layer, index;
    // Positions are frames from the monolith's start. For sound 1 the region starts at 1000, so
    // playback runs from 1000 + 10 to 1000 + 5000, and the loop from 1000 + 0.05 * 48000 = 3400 to
    // 1000 + 0.1 * 48000 = 5800. The rate is the file's 48000, not the 44100 the sound states. A
    // missing loopEnd counts as 0 seconds, so sound 2 keeps a loop end of 1000, before its loop
    // start.
    int sourceStart, sourceEnd, playbackStart, playbackEnd, loopStart, loopEnd, crossfade;
    // The second number of noteVel, divided by 127: "60|100" gives 100 / 127 and "1|2|3" gives 2 /
    // 127. A single number, or no velocity element, gives 0.
    float velocity;
    int note;
    // The pitch follows from the root note in equal temperament, 440 Hz at note 69; a missing root
    // note counts as note 0, 8.1758 Hz. Detuning loses its fraction, 12.7 becoming 12, and a
    // missing maxSample gives -1.
    float pitchHz, detuneCents, maxSample;
    const char* ownFile; // nullptr: the monolith
    // Only the sound in the "Note On (1)" layer gets 1.
    int loopMode;
};

const ExpectedSound expectedSounds[] = {
    // A region inside the monolith, validated; loop positions and crossfade at 48000 Hz, from
    // seconds narrowed to floats (0.01 becomes a little less, 479.99998 frames).
    {1, 0, 0, 1000, 9000, 1010, 6000, 3400, 5800, 479, 100.0f / 127, 69, 440.0f, 12, 0.8f, nullptr,
     0},
    // No region end: the values stay as computed.
    {2, 0, 1, 1000, 0, 1010, 6000, 25000, 1000, 0, 0.0f, 60, 261.62558f, -3, -1, nullptr, 0},
    // Two groups deep, with a file of its own: its region becomes the playback range.
    {3, 0, 2, 100, 250, 100, 250, 148, 196, 0, 2.0f / 127, 127, 12543.855f, 0, -1,
     "/samples/own.wav", 0},
    // Positions summed in 64 bits, then held to the int range.
    {4, 0, 3, 1000, 0, 1000, INT_MAX, 1000, 1000, 0, 0.0f, 48, 130.81279f, 0, -1, nullptr, 0},
    {5, 1, 0, 0, 4000, 0, 4000, 0, 2400, 0, 0.0f, 0, 8.175799f, 0, -1, nullptr, 0},
    {6, 2, 0, 0, 4000, 0, 4000, 0, 2400, 0, 0.0f, 0, 8.175799f, 0, -1, nullptr, 0},
    {7, 3, 0, 0, 4000, 0, 4000, 0, 2400, 0, 0.0f, 0, 8.175799f, 0, -1, nullptr, 0},
    {8, 4, 0, 0, 4000, 0, 4000, 0, 2400, 0, 0.0f, 0, 8.175799f, 0, -1, nullptr, 1},
    {9, 7, 0, 0, 4000, 0, 4000, 0, 2400, 0, 0.0f, 0, 8.175799f, 0, -1, nullptr, 0},
};

struct UprightSet : ::testing::Test
{
    TempDir dir;
    juce::File monolith = writeAudioFile (
        dir / "Upright/upright.wav",
        {48000.0, 1, 24, 20000, [] (int, int frame) { return frame % 2 == 0 ? 0.1f : -0.1f; }});
    juce::File setFile = writeText (dir / "Upright/upright.plvx", uprightSet);
    SampleMapConverter converter;
};
} // namespace

TEST_F (UprightSet, LayersTakeTheirFieldsFromTheSet)
{
    // Layer colours come from a generator shared by the whole process, so it is seeded just before
    // the conversion. Draws made in between would shift the colours away from those of the local
    // generator below.
    sampler2::Layer::getColourRandom().setSeed (7);
    const auto mapping = converter.convertSampler1Set (setFile);
    ASSERT_TRUE (mapping.has_value());
    EXPECT_EQ (*mapping->name, "Upright");
    ASSERT_EQ (mapping->layers.size(), std::size (expectedLayers));

    // Colours are drawn per layer, red, green, blue, each from 0 to 254.
    juce::Random colours (7);
    for (size_t i = 0; i < std::size (expectedLayers); ++i)
    {
        const auto& expected = expectedLayers[i];
        const auto& layer = mapping->layers[i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (*layer.name, expected.name);
        EXPECT_EQ (layer.type, expected.type);
        EXPECT_EQ (layer.visible, expected.visible);
        EXPECT_EQ (layer.adsr, expected.adsr);
        EXPECT_EQ (layer.repitch, expected.repitch);
        EXPECT_EQ (layer.useNoteOnVelocity, expected.useNoteOnVelocity);
        EXPECT_EQ (layer.ignoreSustain, expected.ignoreSustain);
        EXPECT_EQ (layer.retriggerMode, expected.retriggerMode);
        EXPECT_NEAR (layer.layerGainDB, expected.gainDB, 1e-4);
        EXPECT_EQ (layer.minVelocityThreshold, expected.minVelocity);
        EXPECT_EQ (layer.maxNoteOnTime, expected.maxNoteOnTime);
        EXPECT_EQ (layer.groupMode, 0);
        EXPECT_EQ (layer.layerGainPlaybackDB, 0.0f);
        ASSERT_EQ (layer.noteGroups.size(), 1u);
        EXPECT_TRUE (layer.noteGroups[0].visible);
        EXPECT_EQ (layer.noteGroups[0].soundPoints.size(), expected.points);

        // Three separate statements fix the order of the draws; inside one expression the compiler
        // could evaluate the calls in another order. Layers without sounds draw too.
        const auto red = colours.nextInt (255);
        const auto green = colours.nextInt (255);
        const auto blue = colours.nextInt (255);
        EXPECT_EQ (*layer.color, "rgb(" + std::to_string (red) + "," + std::to_string (green) +
                                     "," + std::to_string (blue) + ")");
    }
}

TEST_F (UprightSet, SoundsTakeTheirFieldsFromTheSet)
{
    const auto mapping = converter.convertSampler1Set (setFile);
    ASSERT_TRUE (mapping.has_value());
    EXPECT_EQ (mapping->nextSoundID, 10); // one above the highest id given

    for (const auto& expected : expectedSounds)
    {
        SCOPED_TRACE ("sound " + std::to_string (expected.id));
        const auto& points = mapping->layers[expected.layer].noteGroups[0].soundPoints;
        // A missing point must stop the test here, before it is indexed.
        ASSERT_LT (expected.index, points.size());
        const auto& point = points[expected.index];
        const auto& info = *point.soundInfo;
        EXPECT_EQ (point.soundID, expected.id);
        EXPECT_EQ (info.sourceStartSample, expected.sourceStart);
        EXPECT_EQ (info.sourceEndSample, expected.sourceEnd);
        EXPECT_EQ (info.playbackStartSample, expected.playbackStart);
        EXPECT_EQ (info.playbackEndSample, expected.playbackEnd);
        EXPECT_EQ (info.playbackOffset, 0);
        EXPECT_EQ (info.loopStartSample, expected.loopStart);
        EXPECT_EQ (info.loopEndSample, expected.loopEnd);
        EXPECT_EQ (info.loopCrossfadeSamples, expected.crossfade);
        EXPECT_EQ (info.loopMode, expected.loopMode);
        EXPECT_FLOAT_EQ (point.pointVelocity, expected.velocity);
        EXPECT_EQ (point.pointMidiNote, expected.note);
        EXPECT_FLOAT_EQ (info.detectedPitchHz, expected.pitchHz);
        EXPECT_EQ (point.detuneCents, expected.detuneCents);
        EXPECT_EQ (info.maxSample, expected.maxSample);
        // The fixture does not create /samples/own.wav: a sound keeps its path, and the set still
        // converts, when that file is absent.
        EXPECT_EQ (info.sourceFile,
                   expected.ownFile != nullptr ? juce::File (expected.ownFile) : monolith);
        // This holds even for sounds 5 and 9, whose layers have repitch off: the layer's flag is
        // not copied to its points.
        EXPECT_TRUE (point.shouldRepitch);
        EXPECT_EQ (point.velocityThreshold, 0.0f);
        EXPECT_EQ (info.detuneSemitones, 0.0f);
        EXPECT_EQ (info.startOffsetTimeSeconds, 0.0f);
        EXPECT_FALSE (info.reverse);
        EXPECT_FALSE (info.isMorph);
        EXPECT_TRUE (std::isfinite (point.playbackLevelDb));
    }
}

TEST_F (UprightSet, SetWithoutLayersGivesAnEmptyMapping)
{
    writeText (setFile, R"(<Set name="Nothing" monolithpath="upright.wav"/>)");
    const auto mapping = converter.convertSampler1Set (setFile);
    ASSERT_TRUE (mapping.has_value());
    EXPECT_EQ (*mapping->name, "Nothing");
    EXPECT_TRUE (mapping->layers.empty());
    // With no sounds, numbering has not moved from its start at 1.
    EXPECT_EQ (mapping->nextSoundID, 1);
}

TEST (SetPropertyText, IntegersReadAsTheOlderProgramReadThem)
{
    struct Case
    {
        const char* text;
        int leading, atoi;
    };
    // Both readers skip leading spaces and stop at the first character that is no digit, so
    // "100|60" gives 100. They part on a plus sign, which only atoi accepts, and on overflow:
    // 4294967297 is 2^32 + 1 and wraps to 1, and -99999999999 + 23 * 2^32 = -1215752191, while
    // atoi stops at the nearest int limit.
    const Case cases[] = {
        {"12.7", 12, 12},
        {"  -3", -3, -3},
        {"true", 0, 0},
        {"+5", 0, 5},
        {"", 0, 0},
        {"100|60", 100, 100},
        {"-2147483648", INT_MIN, INT_MIN},
        {"4294967297", 1, INT_MAX}, // the text reader wraps; atoi saturates
        {"-99999999999", -1215752191, INT_MIN},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (setPropertyReading::leadingInteger (c.text), c.leading);
        EXPECT_EQ (setPropertyReading::atoiInteger (c.text), c.atoi);
    }
}
