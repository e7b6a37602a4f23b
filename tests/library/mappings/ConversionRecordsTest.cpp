/*
 * Checks the record that the manager keeps for a requested set conversion, from the request to its
 * end. The converter reports to the manager first and to the recorder second, so a callback or
 * wait on the recorder sees records the manager has already brought up to date. The tests queue
 * requests, look at copies of the record map during progress reports or while a gate holds the
 * converter, and expect the map to be empty once the requests have ended.
 */
#include "library/mappings/MappingFileManager.h"

#include "tests/library/converter/ConverterTestSupport.h"
#include "tests/library/mappings/MappingsTestSupport.h"

#include <gtest/gtest.h>

using namespace mappings_testing;

namespace
{
// Builds a set with a single sample that ends at 400, inside even the shortest monolith written
// here, which has 500 frames. Both arguments go into the XML unescaped, so they must hold no
// quotes or markup characters.
juce::String setText (const juce::String& name, const juce::String& monolith)
{
    return R"(<Set name=")" + name + R"(" monolithpath=")" + monolith +
           R"("><L><sounds><sound usingMonolith="1" monolithEndSample="400"/></sounds></L></Set>)";
}

// A manager over a samples folder and a converter that tells it, then a recorder, as the
// instrument registers them: every listener before the first request.
struct Conversions : LibraryHome
{
    juce::File samples = folder ("samples");
    std::unique_ptr<MappingFileManager> manager;
    SampleMapConverter converter;
    converter_testing::RecordingListener recorder;

    // The folder has to exist and be chosen before the manager is built, because building it
    // starts the first scan.
    void SetUp() override
    {
        ASSERT_TRUE (samples.createDirectory());
        choose (samples);
        manager = std::make_unique<MappingFileManager> (juce::StringArray{"piano"});
        ASSERT_TRUE (awaitFirstScan (*manager));
        converter.addListener (manager.get());
        converter.addListener (&recorder);
    }

    // The converter's thread is joined first, without a time limit. It holds plain pointers to
    // both listeners, so removing them or destroying the manager while it still runs could leave
    // it calling a dead object.
    void TearDown() override
    {
        converter.signalThreadShouldExit();
        converter.waitForThreadToExit (-1);
        converter.removeListener (&recorder);
        converter.removeListener (manager.get());
        manager.reset();
    }

    // Returns a copy, so callers can look at it without holding the lock. The spin lock is not
    // re-entrant: calling this with cacheLock already held on the same thread would hang.
    std::map<juce::File, MappingFileManager::MappingConversion> records()
    {
        const juce::SpinLock::ScopedLockType guard (manager->cacheLock);
        return manager->conversions;
    }
};
} // namespace

TEST_F (Conversions, RecordLivesFromTheRequestToItsEndWithTheProgress)
{
    const auto monolith =
        testing_support::writeAudioFile (samples.getChildFile ("grand/grand.flac"),
                                         {44100.0, 1, 16, 300000, testing_support::sine (440.0)});
    const auto set =
        writeText (samples.getChildFile ("grand/grand.plvx"), setText ("piano", "grand.flac"));

    // Told after the manager, so each report has reached the record by then.
    std::vector<MappingFileManager::MappingConversion> seen;
    // Takes one snapshot per report. A missing record is stored as "none" with progress -1, which
    // fails the comparisons below instead of throwing out of the callback.
    recorder.onProgress = [&] (const auto&)
    {
        const auto now = records();
        seen.push_back (now.count (set) != 0
                            ? now.at (set)
                            : MappingFileManager::MappingConversion{"none", {}, -1.0f});
    };

    manager->queueConversion (converter, set);
    // The snapshots have no lock of their own, so they are read only after the request has ended.
    ASSERT_TRUE (recorder.waitForEnds (1));

    const auto reported = recorder.getProgressValues();
    // Equal sizes are required before the loop, which uses one index for both lists.
    ASSERT_EQ (seen.size(), reported.size());
    ASSERT_FALSE (seen.empty());
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ (seen[i].name, "piano");
        EXPECT_EQ (seen[i].monolithFile, monolith.getFullPathName());
        EXPECT_FLOAT_EQ (seen[i].progress, reported[i]) << "report " << i;
    }
    EXPECT_TRUE (records().empty());

    // The converted mapping is picked up by the pass the conversion starts.
    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [&]
        {
            const auto names = cachedNames (*manager);
            return std::find (names.begin(), names.end(), "grand.sm2") != names.end();
        }));
}

TEST_F (Conversions, FailedRequestRemovesItsRecord)
{
    // The tag is never closed, so the set cannot be parsed. A request that ends this way has to
    // clear its record just as a successful one does.
    const auto set = writeText (samples.getChildFile ("broken.plvx"), "<Set name=\"x\"");
    manager->queueConversion (converter, set);
    ASSERT_TRUE (recorder.waitForEnds (1));
    EXPECT_EQ (recorder.getNotConverted().size(), 1u);
    EXPECT_TRUE (records().empty());
}

TEST_F (Conversions, RecordStaysUntilTheLastRequestForTheSetEnds)
{
    testing_support::writeAudioFile (samples.getChildFile ("first.flac"),
                                     {44100.0, 1, 16, 500, testing_support::frameCode()});
    testing_support::writeAudioFile (samples.getChildFile ("shared.wav"),
                                     {44100.0, 1, 16, 500, testing_support::frameCode()});
    const auto first = writeText (samples.getChildFile ("first.plvx"), setText ("A", "first.flac"));
    const auto second =
        writeText (samples.getChildFile ("second.plvx"), setText ("B", "shared.wav"));

    // The first request is held at its first report until all three wait.
    Gate gate;
    recorder.onProgress = [&] (const auto&) { gate.pass(); };
    manager->queueConversion (converter, first);
    manager->queueConversion (converter, first);
    manager->queueConversion (converter, second);
    // Once the converter has arrived at the gate it stays inside the first request, so none of the
    // three can end before the copy is taken.
    ASSERT_TRUE (gate.awaitArrival());
    const auto queued = records();
    gate.open();

    // Records are keyed by set file: three requests for two sets make two entries.
    ASSERT_EQ (queued.size(), 2u);
    EXPECT_EQ (queued.at (first).name, "A");
    EXPECT_EQ (queued.at (second).name, "B");

    ASSERT_TRUE (recorder.waitForEnds (3));
    EXPECT_EQ (recorder.getConverted().size(), 2u);
    EXPECT_EQ (recorder.getNotConverted().size(), 1u) << "the second request of a converted set";
    EXPECT_TRUE (records().empty());
}

TEST_F (Conversions, ProgressOfAnUnrecordedSetCreatesNothing)
{
    // Nothing was queued, so a handler that added an entry for an unknown set would leave one
    // behind. The second call passes text that is not even an absolute path.
    manager->onMonolithConversionProgress ("x", folder ("x.plvx").getFullPathName(), {}, 0.5f);
    manager->onMonolithConversionProgress ("x", "not a path", {}, 0.5f);
    EXPECT_TRUE (records().empty());
}
