/*
 * Checks how FileCache turns a file and a frame range into decoded samples, and what it keeps. A
 * get resolves the range against the file, decodes it and returns a reference to an entry; later
 * calls with an equal key return the same entry. The tests write small audio files whose samples
 * encode channel and frame, so a shifted range shows up as wrong values. Further tests cover
 * refused ranges, files that cannot be decoded, erasing, and the byte budget that drops the least
 * recently used ranges.
 */
#include "instrument/FileCache.h"

#include "tests/instrument/sampler-attachment/WaveformTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

using namespace testing_support;
using namespace waveform_test;

namespace
{
constexpr int fileLength = 4410;
// Held as 64-bit values, so the tests can form ranges whose length does not fit in an int.
constexpr juce::int64 maxInt = std::numeric_limits<int>::max();
constexpr juce::int64 minInt = std::numeric_limits<int>::min();

struct Cache : ::testing::Test
{
    // Declared before file, because members are initialised in this order and writing the file
    // needs the directory.
    TempDir dir;
    juce::File file = writeAudioFile (dir / "tone.wav", {44100.0, 2, 16, fileLength, frameCode()});
    FileCache cache;

    // Compares both channels with the value that frameCode gave each frame. The tolerance of 1e-4
    // leaves room for 16-bit rounding, where one step is about 3e-5.
    static void expectFrames (const juce::AudioBuffer<float>& buffer, int bufferIndex,
                              int fileFrame, int count)
    {
        for (int i = 0; i < count; ++i)
            for (int channel = 0; channel < 2; ++channel)
                ASSERT_NEAR (buffer.getSample (channel, bufferIndex + i),
                             frameCodeValue (channel, fileFrame + i), 1e-4)
                    << "buffer index " << bufferIndex + i;
    }
};
} // namespace

TEST_F (Cache, AWholeFileIsDecodedOnceAndStoredUnderItsLength)
{
    // An end of 0 asks for everything up to the end of the file. The entry is then stored under
    // the resolved range, here 0 to 4410.
    const auto& entry = cache.get ({file, 0, 0});
    EXPECT_TRUE (entry.readable);
    EXPECT_EQ (entry.buffer.getNumChannels(), 2);
    ASSERT_EQ (entry.buffer.getNumSamples(), fileLength);
    expectFrames (entry.buffer, 0, 0, fileLength);

    EXPECT_TRUE (cache.contains ({file, 0, fileLength}));
    EXPECT_FALSE (cache.contains ({file, 0, 0})) << "an unknown end is never stored";
    // Equal addresses show that both spellings of the range reach one entry and that nothing was
    // decoded a second time.
    EXPECT_EQ (&cache.get ({file, 0, fileLength}), &entry);
    EXPECT_EQ (&cache.get ({file, 0, 0}), &entry);
    EXPECT_EQ (cache.getNumEntries(), 1u);
}

TEST_F (Cache, SamplesThatAreNotFiniteAreDecodedAsSilence)
{
    // Written with 32 bits, so that the samples can hold NaN and infinity.
    const auto bad =
        writeAudioFile (dir / "bad.wav", {44100.0, 1, 32, 100,
                                          [] (int, int frame)
                                          {
                                              if (frame == 10)
                                                  return std::numeric_limits<float>::quiet_NaN();
                                              if (frame == 20)
                                                  return std::numeric_limits<float>::infinity();
                                              return 0.25f;
                                          }});
    const auto& entry = cache.get ({bad, 0, 0});
    ASSERT_EQ (entry.buffer.getNumSamples(), 100);
    EXPECT_EQ (entry.buffer.getSample (0, 10), 0.0f);
    EXPECT_EQ (entry.buffer.getSample (0, 20), 0.0f);
    EXPECT_FLOAT_EQ (entry.buffer.getSample (0, 30), 0.25f);
    // The peak must be taken from the cleaned samples; the infinity at frame 20 would otherwise
    // become the maximum.
    EXPECT_FLOAT_EQ (entry.maxSample, 0.25f);
}

TEST_F (Cache, BufferIndexZeroIsTheRangesStartAndFramesBeforeTheFileAreSilence)
{
    const auto& inside = cache.get ({file, 1000, 1100});
    ASSERT_EQ (inside.buffer.getNumSamples(), 100);
    expectFrames (inside.buffer, 0, 1000, 100);

    // From -100 to 200 is 300 samples: indices 0 to 99 are silence and index 100 holds frame 0 of
    // the file.
    const auto& before = cache.get ({file, -100, 200});
    ASSERT_EQ (before.buffer.getNumSamples(), 300);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (before.buffer.getSample (0, i), 0.0f) << i;
    expectFrames (before.buffer, 100, 0, 200);
}

TEST_F (Cache, OnlyTheDecodedEndIsLimitedToTheFile)
{
    // The buffer holds 4410 - 4000 = 410 frames, while the key keeps the end that was asked for.
    const auto& tail = cache.get ({file, 4000, 1000000});
    EXPECT_EQ (tail.buffer.getNumSamples(), fileLength - 4000);
    expectFrames (tail.buffer, 0, 4000, fileLength - 4000);
    EXPECT_TRUE (cache.contains ({file, 4000, 1000000})) << "stored as asked";

    EXPECT_EQ (cache.get ({file, 0, maxInt}).buffer.getNumSamples(), fileLength);
    // Memory follows the decoded frames and not the requested range. The two entries hold 410 +
    // 4410 frames, or 38560 bytes of stereo floats, below the bound of 74656.
    EXPECT_LT (cache.getTotalBytes(), 2u * 2 * fileLength * sizeof (float) + 4096);
}

TEST_F (Cache, ARangeAtOrPastTheEndIsReadableWithoutSamples)
{
    // In turn: a start past frame 4410, an end before the start, and an empty range. Each counts
    // as a successful read and is cached like any other.
    for (const FileCacheKey& key : {FileCacheKey{file, 5000, 6000}, FileCacheKey{file, 300, 200},
                                    FileCacheKey{file, 300, 300}})
    {
        const auto& entry = cache.get (key);
        EXPECT_TRUE (entry.readable);
        EXPECT_EQ (entry.buffer.getNumChannels() * entry.buffer.getNumSamples(), 0);
        EXPECT_EQ (entry.maxSample, 0.0f);
        EXPECT_TRUE (cache.contains (key));
    }
}

TEST_F (Cache, ARangeLongerThanTheDecodeLimitIsAnsweredEmptyAndNotCached)
{
    testing::internal::CaptureStderr();
    // The length is 100 + 2147483648 = 2147483748, the number expected in the report. It is larger
    // than an int can hold, so it must be worked out in 64 bits.
    EXPECT_FALSE (cache.get ({file, minInt, 100}).readable);
    EXPECT_FALSE (cache.get ({file, minInt, maxInt}).readable);
    // Here even a 64-bit subtraction of start from end would overflow, so the limit has to be
    // tested without relying on it.
    EXPECT_FALSE (cache.get ({file, std::numeric_limits<juce::int64>::min(), 0}).readable);
    const auto reported = testing::internal::GetCapturedStderr();
    EXPECT_NE (reported.find ("Not decoding 2147483748 samples of \"" +
                              file.getFullPathName().toStdString() + "\""),
               std::string::npos)
        << reported;
    EXPECT_EQ (cache.getNumEntries(), 0u);

    // The first limit is the longest range in frames, the second the byte budget. 1000 frames are
    // still accepted and 1001 are not.
    FileCache limited (FileCache::Limits{1000, std::size_t (1) << 20});
    testing::internal::CaptureStderr();
    EXPECT_FALSE (limited.get ({file, 0, 1001}).readable);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE (limited.get ({file, 0, 1000}).readable);
    // The open end is resolved before the length is compared: 4410 - 3500 = 910, which is within
    // 1000.
    EXPECT_TRUE (limited.get ({file, 3500, 0}).readable) << "910 frames to the end";
}

TEST_F (Cache, UnreadableFilesAreAnsweredEmptyAndNeverCached)
{
    const auto text = dir / "notes.wav";
    ASSERT_TRUE (text.replaceWithText ("not a sound at all"));
    const auto folder = dir / "folder.wav";
    ASSERT_TRUE (folder.createDirectory());
    const auto zero = dir / "zero.wav";
    // A link with an audio file's name that leads to a device without an end.
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    const auto pipe = dir / "pipe.wav";
    // Opening a FIFO for reading normally blocks until a writer appears, so the cache must
    // recognise it before opening it.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);

    struct Case
    {
        juce::File file;
        bool reported;
    };
    // A report is expected for what exists but is not a regular file. A missing file, an empty
    // path and a text file are answered without that message.
    for (const auto& c :
         {Case{dir / "missing.wav", false}, Case{text, false}, Case{{}, false}, Case{folder, true},
          Case{zero, true}, Case{pipe, true}, Case{juce::File ("/dev/zero"), true}})
    {
        SCOPED_TRACE (c.file.getFullPathName());
        testing::internal::CaptureStderr();
        // Both an open and a fixed end are tried, as the open end needs the file's length to be
        // resolved.
        for (const FileCacheKey& key : {FileCacheKey{c.file, 0, 0}, FileCacheKey{c.file, 0, 100}})
        {
            const auto& entry = cache.get (key);
            EXPECT_FALSE (entry.readable);
            EXPECT_EQ (entry.buffer.getNumChannels(), 0);
        }
        const auto reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ (reported.find ("not a regular file") != std::string::npos, c.reported)
            << reported;
        EXPECT_EQ (cache.getNumEntries(), 0u);
    }
}

TEST_F (Cache, PathsCompareWithTheirLetterCase)
{
    // This needs a file system that tells letter case apart; otherwise it would overwrite
    // tone.wav. The lengths 100 and 4410 show which file was decoded.
    const auto upper =
        writeAudioFile (dir / "Tone.wav", {44100.0, 1, 16, 100, [] (int, int) { return 0.5f; }});
    EXPECT_EQ (cache.get ({upper, 0, 0}).buffer.getNumSamples(), 100);
    EXPECT_EQ (cache.get ({file, 0, 0}).buffer.getNumSamples(), fileLength);
    EXPECT_EQ (cache.getNumEntries(), 2u);
    EXPECT_FALSE ((FileCacheKey{upper, 0, 100} == FileCacheKey{file, 0, 100}));
}

TEST_F (Cache, FreeingTakesOneKeyExactlyOrEveryRangeOfAFile)
{
    const auto other = writeAudioFile (dir / "other.wav", {44100.0, 1, 16, 500, frameCode()});
    cache.get ({file, 0, 0});
    cache.get ({file, 10, 20});
    cache.get ({file, -5, 20});
    cache.get ({other, 0, 0});

    // The whole file is stored as 0 to 4410, and erase does not resolve an end of 0, so this
    // removes nothing.
    cache.erase ({file, 0, 0});
    EXPECT_EQ (cache.getNumEntries(), 4u) << "an end of 0 is not the stored length";
    cache.erase ({file, 10, 20});
    EXPECT_FALSE (cache.contains ({file, 10, 20}));
    EXPECT_EQ (cache.getNumEntries(), 3u);

    // Takes the two ranges left for this file, 0 to 4410 and -5 to 20, and leaves the other file's
    // entry.
    cache.eraseFile (file);
    EXPECT_EQ (cache.getNumEntries(), 1u);
    EXPECT_TRUE (cache.contains ({other, 0, 500}));
    cache.eraseFile (other);
    // The byte count must return to exactly 0, or the budget would slowly be used up by entries
    // that are gone.
    EXPECT_EQ (cache.getTotalBytes(), 0u);
}

TEST_F (Cache, ABudgetLetsTheLeastRecentlyUsedRangesGoFirst)
{
    // Measures what one range costs, including any overhead beyond its samples, so that the budget
    // below fits exactly three.
    FileCache probe;
    probe.get ({file, 0, 1000});
    const auto bytesPerRange = probe.getTotalBytes();
    ASSERT_GT (bytesPerRange, 2u * 1000 * sizeof (float));

    FileCache budgeted (FileCache::Limits{juce::int64 (1) << 24, 3 * bytesPerRange});
    // Equal lengths with shifted starts: four different keys of the same cost.
    const FileCacheKey a{file, 0, 1000}, b{file, 1, 1001}, c{file, 2, 1002}, d{file, 3, 1003};
    budgeted.get (a);
    budgeted.get (b);
    budgeted.get (c);
    budgeted.get (a); // used again: b is now the oldest
    // The fourth range exceeds the budget, so one must go, but not the one whose reference is
    // being returned.
    const auto& newest = budgeted.get (d);
    EXPECT_TRUE (newest.readable);
    EXPECT_TRUE (budgeted.contains (a));
    EXPECT_FALSE (budgeted.contains (b));
    EXPECT_TRUE (budgeted.contains (c));
    EXPECT_TRUE (budgeted.contains (d));
    EXPECT_LE (budgeted.getTotalBytes(), 3 * bytesPerRange);

    // 16 bytes is less than any decoded range here, yet the entry just asked for has to outlive
    // the call.
    FileCache tiny (FileCache::Limits{juce::int64 (1) << 24, 16});
    const auto& only = tiny.get ({file, 0, 0});
    EXPECT_EQ (only.buffer.getNumSamples(), fileLength) << "the newest range always stays";
    EXPECT_EQ (tiny.getNumEntries(), 1u);
}

TEST_F (Cache, TwoThousandRangesKeepToTheBudgetAndHoldNoFileOpen)
{
    const auto descriptorsBefore = countOpenFileDescriptors();
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE (cache.get ({file, i, i + 1000}).readable) << i;
    EXPECT_EQ (cache.getNumEntries(), 2000u);
    EXPECT_EQ (countOpenFileDescriptors(), descriptorsBefore);

    // With 20000 frames even the last range, 1999 to 11999, lies inside the file, so each costs
    // its full 80000 bytes.
    const auto longFile = writeAudioFile (dir / "long.wav", {44100.0, 2, 16, 20000, frameCode()});
    const std::size_t budget = std::size_t (4) << 20;
    FileCache budgeted (FileCache::Limits{juce::int64 (1) << 24, budget});
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_TRUE (budgeted.get ({longFile, i, i + 10000}).readable) << i;
        ASSERT_LE (budgeted.getTotalBytes(), budget) << i;
    }
    // 4194304 / 80000 is 52 in whole numbers, so at most 52 ranges may remain.
    EXPECT_LT (budgeted.getNumEntries(), budget / (2 * 10000 * sizeof (float)) + 1);
    EXPECT_EQ (countOpenFileDescriptors(), descriptorsBefore);
}
