#include "library/converter/SampleMapConverter.h"

#include "tests/library/converter/ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>

using namespace converter_testing;
using namespace testing_support;

namespace
{
// The monolith: 48000 frames of a square wave of RMS 0.1, then 48000 frames of silence.
float squareThenSilence (int, int frame)
{
    if (frame >= 48000)
        return 0.0f;
    return frame % 2 == 0 ? 0.1f : -0.1f;
}

const char* const levelSet = R"xml(<Set name="Levels" monolithpath="levels.wav">
  <Layer layername="Normalised" trigger="Note On">
    <sounds>
      <sound usingMonolith="1" monolithEndSample="48000" endSample="48000"/>
      <sound usingMonolith="1" monolithEndSample="48000" endSample="48000" gain="0.5"/>
      <sound usingMonolith="1" monolithEndSample="48000" endSample="48000" gain="0"/>
      <sound usingMonolith="1" monolithStartSample="48000" monolithEndSample="96000"
             endSample="48000"/>
      <sound usingMonolith="0" path="/samples/own.wav" endSample="100"/>
      <sound usingMonolith="0" path="/samples/own.wav" monolithEndSample="4800" endSample="4800"
             gain="2"/>
      <sound usingMonolith="1" monolithEndSample="2147483647" endSample="2147483647"/>
      <sound usingMonolith="1" monolithEndSample="48000" endSample="48000" gain="1e39"/>
    </sounds>
  </Layer>
  <Layer layername="One shot" trigger="Note On (1)">
    <sounds>
      <sound usingMonolith="1" monolithEndSample="48000" endSample="48000"/>
      <sound usingMonolith="1" monolithEndSample="48000" endSample="48000" gain="0.5"/>
      <sound usingMonolith="1" monolithStartSample="48000" monolithEndSample="96000"
             endSample="48000"/>
    </sounds>
  </Layer>
</Set>)xml";

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

TEST (SoundLevels, FollowTheRmsOfTheirRegionInTheMonolith)
{
    TempDir dir;
    writeAudioFile (dir / "levels.wav", {48000.0, 2, 24, 96000, squareThenSilence});
    const auto setFile = writeText (dir / "levels.plvx", levelSet);
    SampleMapConverter converter;

    const auto peakBefore = peakResidentKilobytes();
    const auto mapping = converter.convertSampler1Set (setFile);
    const auto peakGrowth = peakResidentKilobytes() - peakBefore;
    ASSERT_TRUE (mapping.has_value());

    struct Expected
    {
        size_t layer, index;
        float rms, levelDb;
    };
    const auto wholeRms = 0.1f / std::sqrt (2.0f); // square and silence measured together
    const Expected expected[] = {
        {0, 0, 0.1f, -20.0f},        // normalised to an RMS of 0.01
        {0, 1, 0.1f, -26.0206f},     // and scaled by the gain
        {0, 2, 0.1f, -100.0f},       // a gain of 0
        {0, 3, 0.0f, 0.0f},          // silence cannot be normalised: its gain alone
        {0, 4, 0.0f, 0.0f},          // a sound of its own file, with no monolith region
        {0, 5, 0.1f, -13.9794f},     // its own file, measured on its monolith region
        {0, 6, wholeRms, -16.9897f}, // a region far past the monolith's end is measured up to it
        {0, 7, 0.1f, -20.0f},        // a gain that is no finite number keeps the default
        {1, 0, 0.1f, 0.0f},          // a one-shot layer keeps the recorded loudness
        {1, 1, 0.1f, -6.0206f},      {1, 2, 0.0f, 0.0f},
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE ("layer " + std::to_string (e.layer) + " sound " + std::to_string (e.index));
        const auto& point = mapping->layers[e.layer].noteGroups[0].soundPoints[e.index];
        EXPECT_NEAR (point.soundInfo->rms, e.rms, 1e-5);
        EXPECT_NEAR (point.playbackLevelDb, e.levelDb, 1e-3);
    }

    // The region that claims 2^31 frames costs no memory of that size.
    EXPECT_LT (peakGrowth, 64 * 1024);
}
