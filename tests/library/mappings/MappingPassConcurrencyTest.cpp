#include "library/mappings/MappingFileManager.h"

#include "tests/library/mappings/MappingsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mappings_testing;
using Names = std::vector<juce::String>;

namespace
{
// A samples folder whose first pass is held when it reaches the file named "hold.sm2".
// "bad.sm2" is never cached, so every pass reads it: its reads count the passes.
struct HeldPass : LibraryHome
{
    juce::File samples = folder ("samples");
    Gate gate;
    std::atomic<int> passes{0};
    std::atomic<int> holds{0};

    void SetUp() override
    {
        ASSERT_TRUE (samples.createDirectory());
        choose (samples);
        writeText (samples.getChildFile ("bad.sm2"), "not a mapping");
    }

    MappingFileManager::FileReadObserver observer()
    {
        return [this] (const juce::File& file)
        {
            if (file.getFileName() == "bad.sm2")
                ++passes;
            if (file.getFileName() == "hold.sm2" && ++holds == 1)
                gate.pass();
        };
    }
};
} // namespace

TEST_F (HeldPass, TwoFolderChangesDuringAPassGiveOneMorePass)
{
    writeNamed (samples.getChildFile ("hold.sm2"));
    MappingFileManager manager ({"piano"}, observer());
    ASSERT_TRUE (gate.awaitArrival());

    // Two batches of the watcher, each more than its 50 ms window apart.
    writeNamed (samples.getChildFile ("one.sm2"));
    testing_support::pumpMessagesFor (300);
    writeNamed (samples.getChildFile ("two.sm2"));
    testing_support::pumpMessagesFor (300);
    gate.open();

    ASSERT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return cachedNames (manager).size() == 3; }));
    testing_support::pumpMessagesFor (500);
    EXPECT_EQ (passes.load(), 2);
    EXPECT_EQ (cachedNames (manager), (Names{"hold.sm2", "one.sm2", "two.sm2"}));
}

TEST_F (HeldPass, OlderPassNeverMergesAfterANewerOne)
{
    const auto old = writeNamed (samples.getChildFile ("hold.sm2"));
    MappingFileManager manager ({"piano"}, observer());
    ASSERT_TRUE (gate.awaitArrival()); // it has listed hold.sm2 and not read it yet

    ASSERT_TRUE (old.deleteFile());
    writeNamed (samples.getChildFile ("new.sm2"));

    // The page's rescan waits for the held pass, then sees the folder as it is now.
    std::atomic<bool> rescanDone{false};
    std::thread rescan (
        [&]
        {
            manager.loadMappingsIntoCache();
            rescanDone = true;
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_FALSE (rescanDone.load()) << "a rescan waits for the running pass";
    gate.open();
    rescan.join();

    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return manager.firstScanDone.load(); }));
    testing_support::pumpMessagesFor (300);
    const juce::SpinLock::ScopedLockType guard (manager.cacheLock);
    ASSERT_EQ (manager.mappings.size(), 1u);
    EXPECT_EQ (manager.mappings[0]->file.getFileName(), "new.sm2");
}

TEST_F (HeldPass, CacheStaysReachableWhileAPassReadsFiles)
{
    writeNamed (samples.getChildFile ("hold.sm2"));
    const auto outside = writeNamed (folder ("elsewhere/far.sm2"));
    MappingFileManager manager ({"piano"}, observer());
    ASSERT_TRUE (gate.awaitArrival());

    {
        const juce::SpinLock::ScopedLockType guard (manager.cacheLock);
        EXPECT_TRUE (manager.getFileBackedMapping (outside).has_value());
        EXPECT_TRUE (manager.conversions.empty());
    }
    gate.open();
}

TEST_F (HeldPass, DestroyingTheManagerDuringAPassEndsItQuietly)
{
    writeNamed (samples.getChildFile ("hold.sm2"));
    writeNamed (samples.getChildFile ("later.sm2"));
    RecordingManagerListener listener;
    std::thread opener;
    {
        MappingFileManager manager ({"piano"}, observer());
        manager.addListener (&listener);
        ASSERT_TRUE (gate.awaitArrival());

        // The destructor signals the thread and waits for it, however long the file takes.
        opener = std::thread (
            [&]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                gate.open();
            });
    }
    opener.join();
    EXPECT_TRUE (listener.getCalls().empty()) << "a pass asked to end tells nobody";
}
