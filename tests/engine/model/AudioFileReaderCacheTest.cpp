/*
 * Checks how the reader cache hands out shared audio file readers, when it opens a file again and
 * when it gives nothing. The fixture writes small files into a temporary folder and gives the
 * cache a clock that reads a plain member, so a test moves time by adding to that member. Three
 * outcomes run through the tests: a working reader, a reader without a file for a known extension
 * that does not open, and null for an extension that no registered format takes. The last two
 * tests use one cache from several threads at once.
 */
#include "engine/model/AudioFileReaderCache.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;

namespace
{
// A WAV file under another extension, for a format that registers after the first look-up.
class RenamedWavFormat final : public juce::AudioFormat
{
  public:
    RenamedWavFormat() : juce::AudioFormat ("Renamed WAV", ".foo") {}
    juce::Array<int> getPossibleSampleRates() override { return {44100}; }
    juce::Array<int> getPossibleBitDepths() override { return {16}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteOnFailure) override
    {
        // The content is plain WAV, so the real WAV reader does the work and only the extension is
        // new.
        return juce::WavAudioFormat().createReaderFor (in, deleteOnFailure);
    }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

struct ReaderCache : ::testing::Test
{
    TempDir dir;
    // In milliseconds. Declared before the cache, because members are initialised in this order
    // and the cache's clock reads this one.
    juce::int64 now = 1'000'000;
    AudioFileReaderCache cache{[this] { return now; }};

    juce::File wav (const juce::String& name, int frames = 4410, int channels = 1, int bits = 16)
    {
        return writeAudioFile (dir / name, {44100.0, channels, bits, frames, frameCode()});
    }

    // A WAV file under an extension that no basic format takes.
    juce::File unknownExtension()
    {
        const auto target = dir / "take.foo";
        // Renamed only after writing, so the bytes are a valid WAV and the extension alone decides
        // whether a reader is found.
        wav ("take.wav").moveFileTo (target);
        return target;
    }
};
} // namespace

TEST_F (ReaderCache, OnePathGivesOneSharedReader)
{
    const auto file = wav ("a.wav");
    const auto first = cache.getReader (file);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->hasFile());
    // A new File built from the same path text must give the first reader, so the match is on the
    // path and not on the File object.
    EXPECT_EQ (cache.getReader (juce::File (file.getFullPathName())), first);
    EXPECT_EQ (cache.getNumCachedReaders(), 1u);
}

// Needs a file system that tells case apart; elsewhere the second write would land on the first
// file. The lengths 100 and 200 show which file each reader really opened.
TEST_F (ReaderCache, PathsDifferingInCaseGetTheirOwnReaders)
{
    const auto lower = wav ("take.wav", 100);
    const auto upper = wav ("TAKE.wav", 200);
    const auto a = cache.getReader (lower);
    const auto b = cache.getReader (upper);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a, b);
    EXPECT_EQ (a->getLengthInSamples(), 100);
    EXPECT_EQ (b->getLengthInSamples(), 200);
}

struct Format
{
    const char* file;
    int channels, bits;
    bool lossless;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter
// instead of its raw bytes.
void PrintTo (const Format& f, std::ostream* os) { *os << f.file; }

class ReaderCacheFormats : public ReaderCache, public ::testing::WithParamInterface<Format>
{
};

TEST_P (ReaderCacheFormats, ReadsTheFileBack)
{
    const auto [name, channels, bits, lossless] = GetParam();
    const auto file = writeAudioFile (dir / name, {48000.0, channels, bits, 3000, frameCode()});
    const auto reader = cache.getReader (file);
    ASSERT_NE (reader, nullptr);
    ASSERT_TRUE (reader->hasFile());
    EXPECT_EQ (reader->getSampleRate(), 48000.0);
    EXPECT_EQ (reader->getNumChannels(), channels);
    EXPECT_EQ (reader->getLengthInSamples(), 3000);
    // A lossy codec changes sample values, so for such a file only the rate, channels and length
    // are compared.
    if (! lossless)
        return;

    juce::AudioBuffer<float> buffer (2, 100);
    ASSERT_TRUE (reader->read (buffer, 0, 100, 1000));
    // For a mono file min (1, 0) is 0, so the second buffer channel must repeat the first. The
    // tolerance is about three steps of a 16-bit sample, 1/32768 being roughly 3.05e-5.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (buffer.getSample (channel, i),
                         frameCodeValue (std::min (channel, channels - 1), 1000 + i), 1e-4)
                << "channel " << channel << " frame " << i;
}

INSTANTIATE_TEST_SUITE_P (Formats, ReaderCacheFormats,
                          ::testing::Values (Format{"mono16.wav", 1, 16, true},
                                             Format{"stereo24.wav", 2, 24, true},
                                             Format{"stereo16.aiff", 2, 16, true},
                                             Format{"mono24.flac", 1, 24, true},
                                             Format{"stereo.ogg", 2, 16, false}));

TEST_F (ReaderCache, KnownExtensionThatDoesNotOpenIsKeptUntilTheFileChanges)
{
    const auto file = dir / "broken.wav";
    ASSERT_TRUE (file.replaceWithText ("not a riff file"));
    const auto broken = cache.getReader (file);
    ASSERT_NE (broken, nullptr);
    // A known extension gives a reader without a file, not null, so callers must ask hasFile() as
    // well as test the pointer.
    EXPECT_FALSE (broken->hasFile());
    EXPECT_EQ (broken->getSampleRate(), 0.0);
    EXPECT_EQ (broken->getNumChannels(), 0);
    EXPECT_EQ (broken->getLengthInSamples(), 0);
    juce::AudioBuffer<float> buffer (1, 10);
    EXPECT_FALSE (broken->read (buffer, 0, 10, 0));
    EXPECT_EQ (cache.getReader (file), broken);

    wav ("broken.wav", 500); // the unpacking finished
    // The clock has not moved, so it is the changed file that brings the new reader, not a wait.
    // The size changes too, from 15 bytes to over 1000, so the two states differ even if both
    // writes share a modification time.
    const auto fixed = cache.getReader (file);
    ASSERT_NE (fixed, nullptr);
    EXPECT_TRUE (fixed->hasFile());
    EXPECT_EQ (fixed->getLengthInSamples(), 500);
    EXPECT_EQ (cache.getReader (file), fixed);
}

TEST_F (ReaderCache, AFileOfAShapeTheEngineCannotPlayDoesNotOpen)
{
    // 3000 channels at 16 bits are wider than JUCE's read buffer: a read would never end.
    struct Shape
    {
        const char* name;
        bool aiff;
        int channels;
        double rate;
        bool opens;
    };
    // Ten channels open and eleven do not, which fixes the limit from both sides. No channels and
    // a zero sample rate are refused too, in WAV and AIFF alike for the rate.
    for (const auto& shape :
         {Shape{"wide.wav", false, 3000, 44100.0, false},
          Shape{"wide.aiff", true, 4000, 44100.0, false},
          Shape{"eleven.wav", false, 11, 44100.0, false},
          Shape{"none.wav", false, 0, 44100.0, false}, Shape{"norate.wav", false, 2, 0.0, false},
          Shape{"norate.aiff", true, 2, 0.0, false}, Shape{"ten.wav", false, 10, 44100.0, true},
          Shape{"ten.aiff", true, 10, 96000.0, true}})
    {
        const auto file =
            writeHandMadeAudioFile (dir / shape.name, shape.aiff, shape.channels, shape.rate, 100);
        const auto reader = cache.getReader (file);
        ASSERT_NE (reader, nullptr) << shape.name;
        EXPECT_EQ (reader->hasFile(), shape.opens) << shape.name;
        if (shape.opens)
        {
            EXPECT_EQ (reader->getNumChannels(), shape.channels) << shape.name;
            EXPECT_EQ (reader->getSampleRate(), shape.rate) << shape.name;
            // Reading all 100 frames shows that an accepted width can also be read to its end, not
            // just opened.
            juce::AudioBuffer<float> buffer (shape.channels, 100);
            EXPECT_TRUE (reader->read (buffer, 0, 100, 0)) << shape.name;
        }
    }
}

// A missing file is not held to the 120-second wait of unknown extensions: the clock stands still
// here and the second request already opens the file.
TEST_F (ReaderCache, MissingFileWithKnownExtensionOpensOnceItAppears)
{
    const auto file = dir / "later.flac";
    const auto missing = cache.getReader (file);
    ASSERT_NE (missing, nullptr);
    EXPECT_FALSE (missing->hasFile());
    writeAudioFile (file, {44100.0, 2, 16, 700, frameCode()});
    const auto found = cache.getReader (file);
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->getLengthInSamples(), 700);
}

TEST_F (ReaderCache, UnknownExtensionIsLookedAtAgainOnlyAfter120Seconds)
{
    const auto file = unknownExtension();
    EXPECT_EQ (cache.getReader (file), nullptr);
    // The format manager takes ownership of the format; false means it does not become the default
    // one.
    cache.getFormatManager().registerFormat (new RenamedWavFormat(), false);

    now += 120'999; // still within 120 whole seconds of the first failure
    EXPECT_EQ (cache.getReader (file), nullptr);
    EXPECT_FALSE (cache.isCached (file));

    // Now 121'000 ms have passed, which is 121 whole seconds and the first count above 120;
    // 120'999 ms still counted as 120.
    now += 1;
    const auto reader = cache.getReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->hasFile());
}

TEST_F (ReaderCache, AfterTheWaitAnUnknownExtensionIsLookedUpOnEveryRequest)
{
    const auto file = unknownExtension();
    EXPECT_EQ (cache.getReader (file), nullptr);
    now += 200'000;
    EXPECT_EQ (cache.getReader (file), nullptr); // fails again; the first failure's time stays
    cache.getFormatManager().registerFormat (new RenamedWavFormat(), false);
    // Had the second failure restarted the wait, only 1 ms of it would be over and the result
    // would still be null.
    now += 1;
    EXPECT_NE (cache.getReader (file), nullptr);
}

TEST_F (ReaderCache, EvictionForgetsOneFileAndTheNextRequestOpensItAfresh)
{
    const auto a = wav ("a.wav");
    const auto b = wav ("b.wav");
    const auto first = cache.getReader (a);
    // The returned pointer is dropped at once, yet b is still counted below, so an entry does not
    // depend on a caller holding its reader.
    cache.getReader (b);

    cache.removeFileFromCache (dir / "never-opened.wav");
    EXPECT_EQ (cache.getNumCachedReaders(), 2u);

    cache.removeFileFromCache (a);
    EXPECT_EQ (cache.getNumCachedReaders(), 1u);
    EXPECT_FALSE (cache.isCached (a));
    EXPECT_TRUE (cache.isCached (b));
    EXPECT_TRUE (first->hasFile()); // its holder keeps a working reader

    const auto second = cache.getReader (a);
    ASSERT_NE (second, nullptr);
    // The first reader is still held here, so its address cannot have been reused and unequal
    // pointers do mean a new reader.
    EXPECT_NE (second, first);
}

TEST_F (ReaderCache, EvictionKeepsTheMemoOfUnknownExtensions)
{
    const auto file = unknownExtension();
    EXPECT_EQ (cache.getReader (file), nullptr);
    cache.getFormatManager().registerFormat (new RenamedWavFormat(), false);
    // The format is registered and the clock stands still, so only the remembered failure can make
    // the next request give null. If eviction cleared it, the file would open.
    cache.removeFileFromCache (file);
    EXPECT_EQ (cache.getReader (file), nullptr);
}

TEST_F (ReaderCache, EvictingWhileOtherThreadsReadIsSafe)
{
    const auto file = wav ("shared.wav", 44100, 2, 24);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, wrongReads{0};

    // Stand-ins for the load thread and the stream worker: each holds its reader the way a
    // sound data does and reads through it under the reader's mutex.
    auto reading = [&]
    {
        // Created inside the lambda, so each thread fills its own buffer and only the reader is
        // shared.
        juce::AudioBuffer<float> buffer (2, 64);
        while (! stop)
        {
            // This pointer keeps the reader alive until the end of the pass, even if the main
            // thread evicts it in the meantime.
            const auto reader = cache.getReader (file);
            if (reader == nullptr || ! reader->read (buffer, 0, 64, 300))
            {
                ++wrongReads;
                continue;
            }
            // The read starts at frame 300, so index 10 of the buffer holds frame 310.
            if (std::abs (buffer.getSample (1, 10) - frameCodeValue (1, 310)) > 1e-4f)
                ++wrongReads;
            ++reads;
        }
    };
    std::thread loader (reading), streamer (reading);
    int evictions = 0;
    // Ends the loop after ten seconds if reads keep failing, because failed reads do not count
    // towards the 500; the last check then reports it.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while ((reads < 500 || evictions < 500) && juce::Time::getMillisecondCounter() < deadline)
    {
        cache.removeFileFromCache (file);
        ++evictions;
        std::this_thread::yield();
    }
    // Must come before the joins, since the threads loop until they see it.
    stop = true;
    loader.join();
    streamer.join();
    EXPECT_EQ (wrongReads, 0);
    EXPECT_GE (reads, 500);
}

TEST_F (ReaderCache, ConcurrentFirstRequestsShareOneReader)
{
    const auto file = wav ("first.wav");
    std::shared_ptr<AudioFileReader> got[4];
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins, so they need
    // no lock.
    for (auto& slot : got)
        threads.emplace_back ([&slot, &file, this] { slot = cache.getReader (file); });
    for (auto& t : threads)
        t.join();
    for (const auto& reader : got)
        EXPECT_EQ (reader, got[0]);
    // Four null pointers would also be equal to each other, so this check is needed besides the
    // loop.
    EXPECT_NE (got[0], nullptr);
}
