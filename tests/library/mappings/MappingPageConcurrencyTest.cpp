/*
 * Stops a folder pass while it reads "hold.sm2" and checks what can go on meanwhile: page calls in
 * one test, teardown in the other. A gate blocks the reading thread through the file observer
 * until the test opens it, and a counter picks the pass to stop.
 */
#include "tests/library/mappings/MappingPageRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mappings_testing;
using testing_support::pumpMessagesUntil;

namespace
{
// Holds the pass that reads "hold.sm2" for the given time (counting from 1).
MappingFileManager::FileReadObserver holdAtRead (Gate& gate, std::atomic<int>& reads, int which)
{
    return [&gate, &reads, which] (const juce::File& file)
    {
        // Only reads of "hold.sm2" are counted. With which = 2 the first read makes the count 1
        // and goes on, the second makes it 2 and stops at the gate, and later ones run through.
        if (file.getFileName() == "hold.sm2" && ++reads == which)
            gate.pass();
    };
}
} // namespace

TEST_F (MappingPageRig, PageIsAnsweredWhileAPassReadsTheFolder)
{
    writePlayable (samples.getChildFile ("a.sm2"), 220.0);
    const auto b = writePlayable (samples.getChildFile ("b.sm2"), 330.0);
    const auto hold = writeNamed (samples.getChildFile ("hold.sm2"));
    Gate gate;
    std::atomic<int> reads{0};
    start ({}, holdAtRead (gate, reads, 2));
    ASSERT_TRUE (awaitFirstScan (*manager));
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return loadedFile() == samples.getChildFile ("a.sm2"); }));

    // The changed file makes the watcher start a pass, which stops at it.
    writeNamed (hold);
    touchLater (hold);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return reads.load() >= 2; }));
    ASSERT_TRUE (gate.awaitArrival());

    // The gate opens only after these calls, so a call that waited for the pass would never
    // return.
    callOk ("sampler_loadMapping", argumentsOf ({"b", b.getFullPathName()}));
    EXPECT_EQ (loadedFile(), b);
    EXPECT_TRUE (callOk ("sampler_getConversions").isArray());
    EXPECT_TRUE (callOk ("sampler_getAvailableMappings").isArray());
    gate.open();
}

TEST_F (MappingPageRig, DestroyingTheAttachmentAndTheManagerDuringAPassIsClean)
{
    writeNamed (samples.getChildFile ("hold.sm2"));
    writeNamed (samples.getChildFile ("later.sm2"));
    Gate gate;
    std::atomic<int> reads{0};
    start ({}, holdAtRead (gate, reads, 1));
    ASSERT_TRUE (gate.awaitArrival());

    // manager.reset() blocks this thread, so another one has to open the gate. The delay lets the
    // teardown begin while the pass is still held.
    std::thread opener (
        [&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            gate.open();
        });
    attachment.reset();
    manager.reset(); // waits for the held pass, which ends without telling anyone
    opener.join();
    EXPECT_FALSE (sampler.getCurrentFileBackedJob().has_value());
}
