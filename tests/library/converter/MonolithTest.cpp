/*
 * Checks what a conversion does with the monolith. A FLAC or AIFF one is re-encoded to a WAV
 * beside it, with progress events, and the sounds then point at that copy; a WAV is used where it
 * lies and gives no progress. The tests write a generated wave, convert a one-sound set that
 * refers to it, and compare the resulting files, loop positions and samples with the original.
 */
#include "library/converter/SampleMapConverter.h"

#include "tests/library/converter/ConverterTestSupport.h"

#include <gtest/gtest.h>

using namespace converter_testing;
using namespace testing_support;

namespace
{
// The monolith's own rate is 48000 Hz; the set asks for its copy to be labelled 44100 Hz.
juce::String grandSet (const juce::String& monolithName)
{
    // The name goes into the XML unescaped, so it must hold no quotes, ampersands or angle
    // brackets. The sound gives no region end, so it suits a monolith of whatever length, even an
    // empty one.
    return R"xml(<Set name="Grand" monolithpath=")xml" + monolithName + R"xml(">
  <Layer layername="Main" trigger="Sustain On">
    <sounds>
      <sound sourceSampleRate="44100" monolithStartSample="1000" loopStart="0.5"
             loopCrossfadeSeconds="0.1" usingMonolith="1"/>
    </sounds>
  </Layer>
</Set>)xml";
}

// The channels differ in phase and in offset, so swapped or mixed channels would show. The peak
// stays within 0.8, below full scale, so nothing clips.
float monolithSample (int channel, int frame)
{
    return 0.7f * (float)std::sin (0.013 * frame + channel) + (channel == 0 ? 0.1f : -0.1f);
}

std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

struct MonolithCase
{
    const char* extension;
    int frames;
    // The expected values fit a first report of 0, one after each block of up to 200000 frames,
    // and a closing 1. For 300000 frames that is 0, 200000 / 300000 = 0.6666667, 1 and 1 again; an
    // empty monolith has no blocks and gives just 0 and 1.
    std::vector<float> progress;
};

class ReencodedMonolith : public ::testing::TestWithParam<MonolithCase>
{
  protected:
    TempDir dir;
    ConverterWithListener converting;
};
} // namespace

TEST_P (ReencodedMonolith, IsCopiedWholeAsA24BitWavWithProgress)
{
    const auto& param = GetParam();
    const auto monolith = writeAudioFile (dir / (juce::String ("Grand/grand.") + param.extension),
                                          {48000.0, 2, 24, param.frames, monolithSample});
    const auto setFile = writeText (dir / "Grand/grand.plvx", grandSet (monolith.getFileName()));

    converting.convert (setFile);

    const auto progress = converting.listener.getProgress();
    ASSERT_EQ (progress.size(), param.progress.size());
    for (size_t i = 0; i < progress.size(); ++i)
    {
        EXPECT_FLOAT_EQ (progress[i].progress, param.progress[i]) << "event " << i;
        EXPECT_EQ (progress[i].setName, "Grand");
        EXPECT_EQ (progress[i].setPath, setFile.getFullPathName());
        EXPECT_EQ (progress[i].monolith, monolith); // the file re-encoded, not its copy
        EXPECT_EQ (progress[i].thread, &converting.converter);
    }

    const auto copyFile = dir / "Grand/grand.wav";
    const auto converted = converting.listener.getConverted();
    ASSERT_EQ (converted.size(), 1u);
    const auto& point = converted[0].mapping.state->layers[0].noteGroups[0].soundPoints[0];
    EXPECT_EQ (point.soundInfo->sourceFile, copyFile);
    // The loop starts 0.5 s in: 0.5 * 48000 = 24000 frames after the region's start. The crossfade
    // of 0.1 s is 0.1 * 44100 = 4410 frames.
    EXPECT_EQ (point.soundInfo->loopStartSample, 1000 + 24000); // positions at the monolith's rate
    EXPECT_EQ (point.soundInfo->loopCrossfadeSamples, 4410);    // crossfades at the copy's

    const auto copy = openAudio (copyFile);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getFormatName(), "WAV file");
    EXPECT_EQ (copy->sampleRate, 44100.0);
    EXPECT_EQ (copy->bitsPerSample, 24u);
    EXPECT_FALSE (copy->usesFloatingPointData);
    ASSERT_EQ (copy->numChannels, 2u);
    // An unchanged length shows that the copy is only relabelled, not resampled: resampling 300000
    // frames from 48000 to 44100 Hz would leave 275625. Frame positions from the set therefore
    // stay valid in the copy.
    ASSERT_EQ (copy->lengthInSamples, param.frames);

    const auto original = openAudio (monolith);
    // The buffers keep at least one frame, so the case of an empty monolith does not ask for
    // buffers of no length.
    juce::AudioBuffer<float> expected (2, std::max (1, param.frames));
    juce::AudioBuffer<float> actual (2, std::max (1, param.frames));
    ASSERT_TRUE (original->read (&expected, 0, param.frames, 0, true, true));
    ASSERT_TRUE (copy->read (&actual, 0, param.frames, 0, true, true));
    float largestDifference = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < param.frames; ++frame)
            largestDifference =
                std::max (largestDifference, std::abs (expected.getSample (channel, frame) -
                                                       actual.getSample (channel, frame)));
    // One step of a 24-bit sample, about 0.00000012, is the rounding allowed between original and
    // copy.
    EXPECT_LE (largestDifference, 1.0f / (1 << 23));

    // Nothing but the copy and the mapping is left beside the set.
    EXPECT_EQ (entriesOf (dir / "Grand"),
               (std::vector<juce::String>{monolith.getFileName(), "grand.plvx", "grand.sm2",
                                          "grand.wav"}));
}

INSTANTIATE_TEST_SUITE_P (
    FlacAndAiff, ReencodedMonolith,
    ::testing::Values (MonolithCase{"flac", 300000, {0.0f, 0.6666667f, 1.0f, 1.0f}},
                       MonolithCase{"flac", 200000, {0.0f, 1.0f, 1.0f}},
                       MonolithCase{"flac", 0, {0.0f, 1.0f}},
                       MonolithCase{"aiff", 300000, {0.0f, 0.6666667f, 1.0f, 1.0f}},
                       MonolithCase{"aiff", 200000, {0.0f, 1.0f, 1.0f}},
                       MonolithCase{"aiff", 0, {0.0f, 1.0f}}),
    [] (const auto& info)
    { return std::string (info.param.extension) + "_" + std::to_string (info.param.frames); });

TEST (WavMonolith, IsUsedInPlaceWhateverTheCaseOfItsExtension)
{
    TempDir dir;
    ConverterWithListener converting;
    const auto monolith =
        writeAudioFile (dir / "Grand/GRAND.WAV", {48000.0, 1, 16, 30000, monolithSample});
    const auto before = bytesOf (monolith);
    const auto setFile = writeText (dir / "Grand/grand.plvx", grandSet ("GRAND.WAV"));

    converting.convert (setFile);

    EXPECT_TRUE (converting.listener.getProgress().empty());
    const auto converted = converting.listener.getConverted();
    ASSERT_EQ (converted.size(), 1u);
    const auto& info =
        *converted[0].mapping.state->layers[0].noteGroups[0].soundPoints[0].soundInfo;
    EXPECT_EQ (info.sourceFile, monolith);
    EXPECT_EQ (info.loopStartSample, 1000 + 24000);
    EXPECT_EQ (info.loopCrossfadeSamples, 4800); // the WAV's own rate: no copy relabels it
    EXPECT_EQ (bytesOf (monolith), before);
    EXPECT_EQ (entriesOf (dir / "Grand"),
               (std::vector<juce::String>{"GRAND.WAV", "grand.plvx", "grand.sm2"}));
}

TEST (WavMonolith, AnEarlierCopyIsReplacedByANewOne)
{
    TempDir dir;
    ConverterWithListener converting;
    writeAudioFile (dir / "Grand/grand.flac", {48000.0, 1, 16, 1000, monolithSample});
    // This text sits under the very name the copy will get and cannot be opened as audio, so a
    // readable WAV of 1000 frames proves the replacement. The set's region starts at frame 1000,
    // right at the end of this monolith, and the set is still converted.
    writeText (dir / "Grand/grand.wav", "an older copy, not even audio");
    const auto setFile = writeText (dir / "Grand/grand.plvx", grandSet ("grand.flac"));

    converting.convert (setFile);

    ASSERT_EQ (converting.listener.getConverted().size(), 1u);
    const auto copy = openAudio (dir / "Grand/grand.wav");
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->lengthInSamples, 1000);
}
