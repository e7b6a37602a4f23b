/*
 * Exercises SoundDataPool on its own: sharing data by id, letting go of unused data, and running
 * queued loads with or without the load thread. The pool under test is separate from the one
 * inside the sampler, so its counts come from the test alone. Data that leaves the pool's table is
 * still held by it until a later tick, which runs while messages are pumped. A listener records
 * how many loads ended and on which thread.
 */
#include "LoadingTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace loading_test;
using namespace testing_support;

namespace
{
// Callbacks may arrive on the load thread while the test polls numCalls, so both take the mutex.
// Each call adds one entry to both vectors, which keeps their indices in step.
struct PoolListener : SoundDataPool::Listener
{
    void soundDataLoaded (SoundData&) override
    {
        const std::scoped_lock guard (mutex);
        ++calls;
        // JUCE returns null for a thread it did not start, such as the one running the test, and
        // an empty name is stored for it.
        auto* thread = juce::Thread::getCurrentThread();
        threadNames.push_back (thread != nullptr ? thread->getThreadName() : juce::String());
        callers.push_back (std::this_thread::get_id());
    }

    int numCalls()
    {
        const std::scoped_lock guard (mutex);
        return calls;
    }

    std::mutex mutex;
    int calls = 0;
    std::vector<juce::String> threadNames;
    std::vector<std::thread::id> callers;
};

struct Pool : ::testing::Test
{
    TempDir dir;
    Sampler sampler;
    SoundDataPool pool{sampler};
    PoolListener listener;
    juce::File file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 30000, frameCode()});

    Pool() { pool.addListener (&listener); }
    ~Pool() override { pool.removeListener (&listener); }

    SoundDataID idFor (int soundID)
    {
        return SoundDataID::fromSoundPoint (pointFor (file, soundID));
    }

    // Gives the data its sound info by hand, because no mapping loader is involved here to
    // complete it. The end samples match the 30000 frames of the test file; a sound reaching past
    // its file would fail to load.
    std::shared_ptr<SoundData> describedData (int soundID, bool createNew = false)
    {
        auto data = pool.getSoundData (idFor (soundID), createNew);
        auto info = *pointFor (file, soundID).soundInfo;
        info.sourceEndSample = info.playbackEndSample = 30000;
        data->setSoundInfo (info, true);
        return data;
    }
};
} // namespace

TEST_F (Pool, EqualIdsShareOneDataAndAFreshOneIsNotPooled)
{
    const auto first = pool.getSoundData (idFor (1), false);
    EXPECT_EQ (pool.getSoundData (idFor (1), false), first);
    EXPECT_NE (pool.getSoundData (idFor (2), false), first);

    auto other = idFor (1);
    other.startOffsetTimeSeconds += 5.0e-6f; // within the tolerance
    EXPECT_EQ (pool.getSoundData (other, false), first);
    // The offset still lies within the tolerance, so the changed case of the path is the one thing
    // that can tell this id from the first.
    other.path = juce::String (other.path).toUpperCase().toStdString();
    EXPECT_NE (pool.getSoundData (other, false), first) << "paths compare with their case";

    const auto fresh = pool.getSoundData (idFor (1), true);
    EXPECT_NE (fresh, first);
    EXPECT_EQ (pool.getSoundData (idFor (1), false), first) << "the pooled entry stays";
}

TEST_F (Pool, DropsWhatOnlyItHoldsWithinAFewTicksAndKeepsWhatIsHeld)
{
    const auto held = pool.getSoundData (idFor (1), false);
    // The returned pointer dies at the end of the statement, leaving the pool as the sole owner.
    // The fresh data for id 1 is held by the pool as well but is not counted, so two entries are
    // expected, not three.
    std::weak_ptr<SoundData> dropped = pool.getSoundData (idFor (2), false);
    std::weak_ptr<SoundData> freshDropped = pool.getSoundData (idFor (1), true);
    EXPECT_EQ (pool.getNumPooled(), 2u);

    EXPECT_TRUE (
        pumpMessagesUntil ([&] { return dropped.expired() && freshDropped.expired(); }, 2000));
    EXPECT_EQ (pool.getNumPooled(), 1u);
    EXPECT_EQ (pool.getSoundData (idFor (1), false), held);
}

TEST_F (Pool, ResetForgetsEveryEntryAndFreesHeldDataOnceItIsLetGo)
{
    auto held = pool.getSoundData (idFor (1), false);
    pool.reset();
    EXPECT_EQ (pool.getNumPooled(), 0u);
    EXPECT_NE (pool.getSoundData (idFor (1), false), held);

    std::weak_ptr<SoundData> watch = held;
    held.reset();
    // This must come before any pumping, since the tick that frees the data needs it.
    EXPECT_FALSE (watch.expired()) << "freed by the pool's tick, not by the last holder";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return watch.expired(); }, 2000));
}

TEST_F (Pool, QueuedLoadsRunOnTheLoadThreadAndTellThePoolsListeners)
{
    const auto data = describedData (1);
    // Both jobs are queued before the data is loaded. The extra pumping after the first load gives
    // the second job time to run, so a repeated load would raise the count to 2.
    pool.loader.queueDataLoad ({data, {}});
    pool.loader.queueDataLoad ({data, {}});
    ASSERT_TRUE (pumpMessagesUntil ([&] { return data->isLoaded(); }));
    pumpMessagesFor (50);
    EXPECT_EQ (listener.numCalls(), 1) << "the second job finds it loaded";
    EXPECT_EQ (listener.threadNames.front(), "Sound Data Load Thread");
}

TEST_F (Pool, AJobWhoseDataIsGoneIsDropped)
{
    auto data = std::make_shared<SoundData> (sampler, &pool.readerCache);
    // With the pool listening, any load of this data would reach the test's listener, so a count
    // of zero shows that none took place.
    data->addListener (&pool);
    pool.loader.useThread = false;
    std::weak_ptr<SoundData> gone = data;
    data.reset();
    pool.loader.queueDataLoad ({gone, {}});
    EXPECT_EQ (listener.numCalls(), 0);
    EXPECT_EQ (pool.loader.getNumQueued(), 0u);
}

TEST_F (Pool, WithoutTheThreadALoadRunsBeforeQueueingReturns)
{
    pool.loader.useThread = false;
    const auto data = describedData (1);
    pool.loader.queueDataLoad ({data, {}});
    EXPECT_TRUE (data->isLoaded());
    ASSERT_EQ (listener.numCalls(), 1);
    EXPECT_EQ (listener.callers.front(), std::this_thread::get_id());
}

TEST_F (Pool, ReloadingAllSoundsReadsEveryPooledPreloadAgain)
{
    pool.loader.useThread = false;
    const auto a = describedData (1);
    const auto b = describedData (2);
    a->loadSampleData();
    b->loadSampleData();
    const auto before = a->getPreload();
    sampler.preloadSize = 2000;

    pool.requestReloadOfAllSounds();
    // Both sounds were loaded before the request, so isLoaded alone proves nothing; the new ranges
    // do. They span the new size of 2000 plus 10 frames of margin.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return a->getPreload() != before; }));
    EXPECT_TRUE (a->isLoaded());
    EXPECT_TRUE (b->isLoaded());
    EXPECT_EQ (a->getPreloadRange(), juce::Range<int> (0, 2010));
    EXPECT_EQ (b->getPreloadRange(), juce::Range<int> (0, 2010));
}

TEST_F (Pool, ASoundsIdIsFoundByItsDataOnlyWhileThePoolOffersIt)
{
    const auto seven = describedData (7);
    const auto nine = describedData (9);
    EXPECT_EQ (pool.findSoundID (*seven), 7);
    EXPECT_EQ (pool.findSoundID (*nine), 9);

    // A fresh data made for an id already pooled is held, not offered.
    const auto fresh = describedData (7, true);
    EXPECT_EQ (pool.findSoundID (*fresh), std::nullopt);

    pool.reset();
    // The test still holds the data for id 7, so being alive is not enough: the lookup covers just
    // what the pool currently hands out.
    EXPECT_EQ (pool.findSoundID (*seven), std::nullopt);
}
