/*
 * Follows a mapping job from loadMapping to the state the rest of the program reads. The loader's
 * timer prepares a queued job and puts it in preparedJobs; the next sub-block moves it into
 * audioState and tells the listeners; the manager's timer then makes it the current state. A job
 * with prepareNow reaches audioState within the call. The tests stand in for the audio thread with
 * renderOneSubBlock and run the timers by pumping messages, so each stage can be checked apart.
 * Sequence numbers decide which of two jobs is newer.
 */
#include "LoadingTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace loading_test;
using namespace testing_support;

namespace
{
// Member order matters: manager refers into sampler and must follow it, and dir outlives both
// because members are destroyed in reverse. The listener goes before the sampler does, so the
// destructor unregisters it first.
struct HandOver : ::testing::Test
{
    TempDir dir;
    Sampler sampler;
    MappingManager& manager = sampler.mappingManager;
    RecordingListener listener;
    juce::File file = writeAudioFile (dir / "a.wav", {44100.0, 1, 16, 20000, frameCode()});

    HandOver() { manager.addListener (&listener); }
    ~HandOver() override { manager.removeListener (&listener); }

    // The job and its state get the same name, so a test can recognise it in the listener's
    // updates, in audioState and in the current state alike.
    MappingLoadJob job (std::string name, bool stopVoices = false, bool prepareNow = false)
    {
        return MappingLoadJob (name, mappingOf ({pointFor (file, 1)}, name), stopVoices,
                               prepareNow);
    }

    // Counts jobs still waiting in the queue, not all that were ever prepared: a sub-block empties
    // it, so a test that renders in between starts again from zero.
    bool loaderHasForwarded (std::size_t numJobs)
    {
        return pumpMessagesUntil ([&]
                                  { return manager.loader.preparedJobs.size_approx() >= numJobs; });
    }

    // Waits for the manager's timer, which runs behind audioState; a job can be published and not
    // yet be found here.
    bool currentStateIsNamed (const std::string& name)
    {
        return pumpMessagesUntil ([&] { return *manager.getCurrentState().name == name; });
    }
};

using Names = std::vector<std::string>;
} // namespace

TEST_F (HandOver, AJobPreparedAtOnceIsPublishedBeforeTheCallReturns)
{
    sampler.loadMapping (job ("now", false, true));
    // No message has been pumped and no sub-block rendered, so the call itself must have done the
    // publishing, on this thread.
    ASSERT_EQ (listener.stateNames(), Names{"now"});
    EXPECT_EQ (listener.updates[0].thread, std::this_thread::get_id());
    EXPECT_EQ (*manager.audioState.name, "now");
    const auto points = pointsOf (manager.audioState);
    ASSERT_EQ (points.size(), 1u);
    EXPECT_TRUE (points[0].soundData->isLoaded()) << "its preloads were read before publishing";
    EXPECT_EQ (listener.numLoaded(), 1u);

    EXPECT_TRUE (currentStateIsNamed ("now")) << "the manager's timer keeps it as the newest";
}

TEST_F (HandOver, AQueuedJobIsPublishedOnlyAfterTheLoadersTickAndOneSubBlock)
{
    sampler.loadMapping (job ("queued"));
    // The sub-block finds nothing to publish, because the loader's tick has not run yet.
    renderOneSubBlock (sampler);
    EXPECT_TRUE (listener.stateNames().empty()) << "not prepared yet";

    ASSERT_TRUE (loaderHasForwarded (1));
    EXPECT_TRUE (listener.stateNames().empty()) << "prepared, waiting for the audio thread";

    renderOneSubBlock (sampler);
    EXPECT_EQ (listener.stateNames(), Names{"queued"});
    EXPECT_EQ (*manager.audioState.name, "queued");
    // Preparing gives each point its sound data; whether the samples have been read by now is left
    // open.
    EXPECT_NE (pointsOf (manager.audioState)[0].soundData, nullptr);
    EXPECT_TRUE (currentStateIsNamed ("queued"));
}

TEST_F (HandOver, JobsQueuedWhileNoAudioRunsAreAppliedInOrderAtTheFirstSubBlock)
{
    for (const auto* name : {"one", "two", "three"})
        sampler.loadMapping (job (name));
    ASSERT_TRUE (loaderHasForwarded (3));
    // Gives the timers time to run, to show that they do not publish queued jobs without a
    // sub-block.
    pumpMessagesFor (100);
    EXPECT_TRUE (listener.stateNames().empty());
    EXPECT_EQ (*manager.getCurrentState().name, "");

    renderOneSubBlock (sampler);
    // Each job is announced, although only the last remains as the state.
    EXPECT_EQ (listener.stateNames(), (Names{"one", "two", "three"}));
    EXPECT_EQ (*manager.audioState.name, "three");
    EXPECT_TRUE (currentStateIsNamed ("three"));
}

TEST_F (HandOver, ResetPublishesInitThenAnEmptyNameBeforeItReturns)
{
    const auto mappingFile = dir / "piano.sm2";
    ASSERT_TRUE (mappingFile.replaceWithText ("{}"));
    const FileBackedMapping mapping (mappingFile, mappingOf ({pointFor (file, 1)}), {});
    // Prepared at once, so the pool already holds sound data for the reset to clear.
    sampler.loadFileBackedMapping (FileBackedMappingLoadJob ("file", mapping, false, true));
    ASSERT_TRUE (sampler.getCurrentFileBackedJob().has_value());
    EXPECT_GT (manager.pool.getNumPooled(), 0u);

    sampler.resetMapping();
    // The first name is the default of mappingOf, since the file-backed mapping was built without
    // one.
    EXPECT_EQ (listener.stateNames(), (Names{"m", "init", ""}));
    EXPECT_TRUE (manager.audioState.layers.empty());
    EXPECT_EQ (*manager.audioState.name, "");
    EXPECT_FALSE (sampler.getCurrentFileBackedJob().has_value());
    EXPECT_EQ (manager.pool.getNumPooled(), 0u);
    EXPECT_TRUE (sampler.stopVoicesImmediately);

    // Lets the manager's timer take the empty state over as the current one.
    pumpMessagesFor (50);
    EXPECT_EQ (*manager.getCurrentState().name, "");
    EXPECT_TRUE (manager.getCurrentState().layers.empty());
}

TEST_F (HandOver, APlainLoadKeepsTheLastFileBackedJob)
{
    const auto mappingFile = dir / "piano.sm2";
    ASSERT_TRUE (mappingFile.replaceWithText ("{}"));
    const FileBackedMapping mapping (mappingFile, mappingOf ({pointFor (file, 1)}), {});
    sampler.loadFileBackedMapping (FileBackedMappingLoadJob ("file", mapping, false, false));
    // Replaces the current job only; the file-backed job is kept separately and still names the
    // file.
    sampler.loadMapping (job ("preset"));

    ASSERT_TRUE (sampler.getCurrentFileBackedJob().has_value());
    EXPECT_EQ (sampler.getCurrentFileBackedJob()->mapping.file, mappingFile);
    ASSERT_TRUE (sampler.getCurrentJob().has_value());
    EXPECT_EQ (*sampler.getCurrentJob()->name, "preset");
}

TEST_F (HandOver, AStoppingJobRequestsAStopOnlyInRealTime)
{
    struct Case
    {
        bool realtime;
        bool stopVoices;
        bool requested;
        bool immediately;
    };
    // Offline no stop is asked for, so no hard cut is left waiting for the next stop either.
    for (const auto& c : {Case{true, true, true, true}, Case{false, true, false, false},
                          Case{true, false, false, false}, Case{false, false, false, false}})
    {
        // The streaming mode changes in a block call, so one is rendered before the flags are
        // reset and the job loaded.
        renderOneSubBlock (sampler, c.realtime);
        ASSERT_EQ (sampler.realtime.load(), c.realtime);
        sampler.stopVoicesRequested = false; // as the first silent sub-block leaves it
        sampler.stopVoicesImmediately = false;

        sampler.loadMapping (job ("j", c.stopVoices));
        // Checked without pumping or rendering, so the request has to come from loadMapping
        // itself.
        EXPECT_EQ (sampler.stopVoicesRequested.load(), c.requested)
            << "realtime " << c.realtime << " stop " << c.stopVoices;
        EXPECT_EQ (sampler.stopVoicesImmediately.load(), c.immediately)
            << "realtime " << c.realtime << " stop " << c.stopVoices;
    }
}

TEST_F (HandOver, ANewSamplerAsksForAStopInRealTime)
{
    EXPECT_TRUE (sampler.stopVoicesRequested);
    EXPECT_FALSE (sampler.stopVoicesImmediately);
}

TEST_F (HandOver, OnlyTheAudioThreadsBlockCallChangesTheStreamingMode)
{
    auto& loader = manager.pool.loader;
    sampler.setForceSync (true);
    // The setting alone changes nothing yet; realtime and useThread move together in the next
    // block.
    EXPECT_TRUE (sampler.realtime) << "stored for the next block";
    // The block is rendered as real time, yet the forced mode wins and turns the streaming thread
    // off.
    renderOneSubBlock (sampler, true);
    EXPECT_FALSE (sampler.realtime);
    EXPECT_FALSE (loader.useThread);

    sampler.setForceSync (false);
    EXPECT_FALSE (sampler.realtime);
    renderOneSubBlock (sampler, true);
    EXPECT_TRUE (sampler.realtime);
    EXPECT_TRUE (loader.useThread);

    renderOneSubBlock (sampler, false); // rendering offline
    EXPECT_FALSE (sampler.realtime);
    EXPECT_FALSE (loader.useThread);
}

TEST_F (HandOver, InSynchronousModeAQueuedJobsPreloadsAreReadByTheLoaderTick)
{
    // An offline block switches to synchronous mode first, so the preload is read within the tick
    // instead of being left to the load thread.
    renderOneSubBlock (sampler, false);
    sampler.loadMapping (job ("offline"));
    ASSERT_TRUE (loaderHasForwarded (1));
    ASSERT_EQ (listener.numLoaded(), 1u) << "read on the message thread by the tick";
    EXPECT_EQ (listener.loadThreads[0], std::this_thread::get_id());
}

TEST_F (HandOver, SoundPointsAreLookedUpInTheNewestStateTheTimerTook)
{
    sampler.loadMapping (job ("first", false, true));
    ASSERT_TRUE (currentStateIsNamed ("first"));
    EXPECT_EQ (manager.getSoundPoint (1)->soundID, 1);
    EXPECT_FALSE (manager.getSoundPoint (99).has_value());

    auto second = job ("second", false, true);
    // Replaces the state made by job() with one that has a second point, keeping the name the test
    // waits for.
    second.state = mappingOf ({pointFor (file, 1), pointFor (file, 7)}, "second");
    sampler.loadMapping (second);
    // The job is already in audioState, but lookups use the state the timer last took.
    EXPECT_FALSE (manager.getSoundPoint (7).has_value()) << "until the timer takes it";
    ASSERT_TRUE (currentStateIsNamed ("second"));
    EXPECT_EQ (manager.getSoundPoint (7)->soundID, 7);
}

TEST_F (HandOver, RepeatedIdsFindTheLastPoint)
{
    auto a = pointFor (file, 3, 40);
    auto b = pointFor (file, 3, 50);
    // Published without preparing, so the ids stay as they are.
    manager.loader.queuePrepared (MappingLoadJob ("raw", mappingOf ({a, b}, "raw"), false, false));
    renderOneSubBlock (sampler);
    ASSERT_TRUE (currentStateIsNamed ("raw"));
    // Both points have the id 3; the one later in the mapping, with note 50, is found.
    EXPECT_EQ (manager.getSoundPoint (3)->pointMidiNote, 50);
}

TEST_F (HandOver, TheTimerWaitsForReadersAndNeverBlocksOnThem)
{
    sampler.loadMapping (job ("first", false, true));
    ASSERT_TRUE (currentStateIsNamed ("first"));

    // A reader copying the state holds busyLock: ticks meanwhile leave the state alone.
    sampler.loadMapping (job ("second", false, true));
    manager.busyLock.enter();
    // Ticks come and go while this thread holds the lock. A juce::CriticalSection may be entered
    // again by its owner, so it is the state afterwards that shows whether a tick respected it.
    pumpMessagesFor (60);
    manager.busyLock.exit();
    EXPECT_EQ (*manager.getCurrentState().name, "first");

    // A reader on another thread holds the read lock and then waits for busyLock: a tick
    // that held busyLock while waiting for the write lock would never end.
    std::atomic<bool> reading{false};
    std::thread other (
        [&]
        {
            manager.stateLock.enterRead();
            reading = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            manager.busyLock.enter();
            manager.busyLock.exit();
            manager.stateLock.exitRead();
        });
    // Pumping must not start before the other thread has the read lock, or a tick could take the
    // second state before the two locks are contended.
    while (! reading)
        std::this_thread::yield();
    // A lock-order deadlock would hang here or at the join and not show as a failed expectation.
    pumpMessagesFor (100);
    other.join();
    EXPECT_TRUE (currentStateIsNamed ("second"));
}

TEST_F (HandOver, AResetAfterAQueuedPresetIsNotUndoneByThePreset)
{
    sampler.loadMapping (job ("preset")); // waits for the loader's tick
    sampler.resetMapping();               // published at once
    // Several loader intervals pass, so the preset left in the queue has had its chance to be
    // prepared and forwarded.
    pumpMessagesFor (4 * MappingLoader::timerIntervalMs);
    renderOneSubBlock (sampler);
    renderOneSubBlock (sampler);

    EXPECT_EQ (*manager.audioState.name, "");
    // The preset is older than the reset and is dropped without reaching the listeners, not
    // published and then replaced.
    EXPECT_EQ (listener.stateNames(), (Names{"init", ""}));
    ASSERT_TRUE (sampler.getCurrentJob().has_value());
    // The reset's current job keeps the state named init, while the audio state has moved on to
    // the empty name.
    EXPECT_EQ (*sampler.getCurrentJob()->state.name, "init");
}

TEST_F (HandOver, AMappingPublishedAtOnceAfterAQueuedPresetStaysTheMapping)
{
    // As a converted mapping is, while a preset's mapping waits in the loader.
    sampler.loadMapping (job ("preset"));
    // Moves nothing along, as the preset is still waiting for the loader's tick when the converted
    // mapping arrives.
    renderOneSubBlock (sampler);
    sampler.loadMapping (job ("converted", true, true));
    pumpMessagesFor (4 * MappingLoader::timerIntervalMs);
    renderOneSubBlock (sampler);
    renderOneSubBlock (sampler);

    EXPECT_EQ (*manager.audioState.name, "converted");
    // Only one update is heard: the older preset is skipped even though two more sub-blocks
    // follow.
    EXPECT_EQ (listener.stateNames(), (Names{"converted"}));

    // A preset queued after it is newer, and is published.
    sampler.loadMapping (job ("next preset"));
    ASSERT_TRUE (loaderHasForwarded (1));
    renderOneSubBlock (sampler);
    EXPECT_EQ (*manager.audioState.name, "next preset");
}

TEST_F (HandOver, AResetLetsTheReplacedMappingsSoundDataGo)
{
    sampler.loadMapping (job ("queued"));
    ASSERT_TRUE (loaderHasForwarded (1));
    renderOneSubBlock (sampler);
    ASSERT_EQ (*manager.audioState.name, "queued");
    // A weak pointer, so the test does not itself keep alive the data whose release it waits for.
    const std::weak_ptr<SoundData> data =
        manager.audioState.layers[0].noteGroups[0].soundPoints[0].soundData;
    // Waits for the load to end first, so that a read still under way is not what holds the data
    // later. The lock taken in the check lasts for that check only.
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            const auto held = data.lock();
            return held != nullptr && held->isLoaded();
        }));

    sampler.resetMapping();
    renderOneSubBlock (sampler);
    // The pool lets go at its next 200 ms tick; nothing else may keep the data.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return data.expired(); }, 1000));
}

TEST_F (HandOver, AnAudioThreadPublishesWhileOtherThreadsLoad)
{
    constexpr int numJobs = 40;
    // The highest sequence number made by either thread, which is the job that must be published
    // last.
    std::atomic<std::uint64_t> newestMade{0};
    const auto load = [&] (const MappingLoadJob& made)
    {
        auto newest = newestMade.load();
        // Raises the maximum without a lock. If the other thread stored 12 while this one holds
        // 11, the exchange fails, newest becomes 12 and the loop ends; with 13 it tries again.
        while (newest < made.sequence && ! newestMade.compare_exchange_weak (newest, made.sequence))
        {
        }
        sampler.loadMapping (made);
    };
    {
        AudioThread audio (sampler);
        std::thread preset (
            [&]
            {
                for (int i = 0; i < numJobs; ++i)
                    load (job ("preset " + std::to_string (i)));
            });
        for (int i = 0; i < numJobs; ++i)
        {
            // Mixes the routes: every tenth job stops voices and every fourth is prepared at once,
            // so jobs 0 and 20 do both and many go through the queue.
            load (job ("page " + std::to_string (i), i % 10 == 0, i % 4 == 0));
            manager.getSoundPoint (1);
            pumpMessagesFor (2);
        }
        preset.join();
        ASSERT_TRUE (pumpMessagesUntil (
            [&]
            {
                // The audio thread may be adding updates at this moment, so the list is read under
                // the listener's own lock.
                const std::scoped_lock guard (listener.mutex);
                return ! listener.updates.empty() &&
                       listener.updates.back().sequence == newestMade.load();
            },
            10000));
    }

    // Jobs from either thread are published in the order they were made, each once; one made
    // before a job already published is dropped, never published after it.
    const std::scoped_lock guard (listener.mutex);
    for (size_t i = 1; i < listener.updates.size(); ++i)
        EXPECT_LT (listener.updates[i - 1].sequence, listener.updates[i].sequence)
            << listener.updates[i - 1].jobName << " then " << listener.updates[i].jobName;
}

TEST_F (HandOver, LoadsOnTheAudioThreadAndElsewhereNeverWaitForEachOther)
{
    // As the sampler's own listener will: a loaded sound may start the ambience, under the
    // note-state lock, which the audio thread holds while it loads sounds when offline.
    struct NoteLockingListener : MappingManager::Listener
    {
        explicit NoteLockingListener (Sampler& s) : sampler (s) {}
        void dataLoaded (SoundData&) override
        {
            // Taking the lock is the whole point: if the caller held a loader lock that the audio
            // thread wants, each side would wait for the other.
            const juce::ScopedLock lock (sampler.getNoteStateLock());
        }
        Sampler& sampler;
    } noteLocking (sampler);
    manager.addListener (&noteLocking);

    std::vector<SoundPoint> points;
    for (int i = 0; i < 20; ++i)
        points.push_back (pointFor (file, i));
    const auto state = mappingOf (points);
    renderOneSubBlock (sampler, false);
    sampler.preloadSize = 100;

    std::atomic<bool> running{true};
    std::thread audio (
        [&]
        {
            while (running)
            {
                // Held across the whole reload, including listener calls made on this thread;
                // those can enter the lock again because it is re-entrant for its owner.
                const juce::ScopedLock lock (sampler.getNoteStateLock());
                manager.pool.reloadAllSounds();
            }
        });
    // Prepares the same twenty points again and again while the other thread reloads them, to make
    // the two lock orders meet. A deadlock shows as a test that does not end.
    for (int i = 0; i < 50; ++i)
        manager.loader.prepareState (MappingLoadJob ("j", state, i % 2 == 0, false), true);
    running = false;
    audio.join();
    // The listener is a local of the test and must be unregistered before it goes out of scope,
    // ahead of the fixture's clean-up.
    manager.removeListener (&noteLocking);
    EXPECT_GT (listener.numLoaded(), 0u);
}
