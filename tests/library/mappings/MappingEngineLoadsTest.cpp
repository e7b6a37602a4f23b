/*
 * Checks how mappings get into the sampler engine: automatically after the first pass, by a call
 * from the page, or again after an edit on disk, and how deleting one resets it. The tests write
 * files, start the manager and its attachment, and pump the message loop until the published list
 * or the current job shows the result. Where a publication is awaited, an AudioThread has to be
 * running, since a load is completed by an audio block. That something does not happen is checked
 * by pumping for a fixed time and looking again.
 */
#include "tests/library/mappings/MappingPageRig.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mappings_testing;
using testing_support::pumpMessagesFor;
using testing_support::pumpMessagesUntil;

namespace
{
// Loads reach the engine through the loader's timer and an audio block, and passes follow
// the watcher's batches: each within this.
constexpr int settleMs = 10000;

// True from the given count upwards, so a poll cannot miss the moment. Tests that need an exact
// number compare the size of the list themselves.
bool publishedCount (MappingPageRig& rig, const std::string& stateName, size_t count)
{
    size_t n = 0;
    for (const auto& p : rig.published.get())
        n += p.stateName == stateName ? 1 : 0;
    return n >= count;
}
} // namespace

TEST_F (MappingPageRig, FirstMappingIsLoadedOnceOnTheMessageThread)
{
    // The files are written in reverse order, so loading a.sm2 shows that the file name decides
    // and not the time of creation.
    writePlayable (samples.getChildFile ("b.sm2"), 440.0);
    writePlayable (samples.getChildFile ("a.sm2"), 220.0);
    testing_support::AudioThread audio (sampler);
    start();
    // The pass only says what happened; nothing reaches the engine until the message loop runs.
    for (int i = 0; i < settleMs / 10 && ! manager->firstScanDone; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (manager->firstScanDone);
    // Leaves time for a load made wrongly from another thread to show up.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_FALSE (sampler.getCurrentFileBackedJob().has_value());

    ASSERT_TRUE (pumpMessagesUntil ([&] { return publishedCount (*this, "piano", 1); }, settleMs));
    EXPECT_EQ (loadedFile(), samples.getChildFile ("a.sm2"));
    // An automatic load has an empty job name, while a load from the page carries the name given
    // in the call.
    EXPECT_EQ (*sampler.getCurrentFileBackedJob()->name, "");

    // Later passes that change the list load nothing more.
    writePlayable (samples.getChildFile ("0.sm2"), 330.0);
    // The new 0.sm2 sorts before a.sm2, so loading the first of the list again would show up as a
    // second publication and a different file.
    callOk ("sampler_getAvailableMappings", "[true]");
    pumpMessagesFor (500);
    const auto published = this->published.get();
    ASSERT_EQ (published.size(), 1u);
    EXPECT_EQ (published[0].jobName, "");
    EXPECT_EQ (loadedFile(), samples.getChildFile ("a.sm2"));
}

TEST_F (MappingPageRig, FirstMappingIsLoadedWhenThePassEndedBeforeTheAttachmentListened)
{
    writePlayable (samples.getChildFile ("a.sm2"), 220.0);
    testing_support::AudioThread audio (sampler);
    manager = std::make_unique<MappingFileManager> (juce::StringArray{"piano"});
    // The pass is over before the attachment exists, so there is no later event to wait for. The
    // attachment has to notice by itself that the first scan is done.
    ASSERT_TRUE (awaitFirstScan (*manager));

    attachment = std::make_unique<MappingFileAttachment> (connection, *manager, sampler);
    attachment->addBindings();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return publishedCount (*this, "piano", 1); }, settleMs));
    EXPECT_EQ (loadedFile(), samples.getChildFile ("a.sm2"));
}

TEST_F (MappingPageRig, NothingIsLoadedAutomaticallyOverALoadedFile)
{
    const auto outside = writePlayable (folder ("outside/mine.sm2"), 440.0);
    writePlayable (samples.getChildFile ("a.sm2"), 220.0);
    Gate gate;
    // The gate holds the first pass, so the page's load is requested before the pass can offer
    // a.sm2.
    start ({}, [&] (const juce::File&) { gate.pass(); });
    ASSERT_TRUE (gate.awaitArrival());
    callOk ("sampler_loadMapping", argumentsOf ({"mine", outside.getFullPathName()}));
    gate.open();

    ASSERT_TRUE (awaitFirstScan (*manager));
    // Gives an automatic load time to replace the outside file, if one were made.
    pumpMessagesFor (500);
    EXPECT_EQ (loadedFile(), outside);
}

TEST_F (MappingPageRig, LoadingTheSameFileTwiceIsOneLoad)
{
    startAndSettle();
    const auto file = writePlayable (folder ("elsewhere/grand.sm2"), 440.0);
    testing_support::AudioThread audio (sampler);

    callOk ("sampler_loadMapping", argumentsOf ({"first", file.getFullPathName()}));
    // The first load must be through before the second call, so that the call meets a file that is
    // already loaded.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return publishedCount (*this, "piano", 1); }, settleMs));
    const auto sequence = sampler.getCurrentFileBackedJob()->sequence;

    callOk ("sampler_loadMapping", argumentsOf ({"second", file.getFullPathName()}));
    pumpMessagesFor (300);
    // The path would be the same after a reload, so the sequence is what tells a second job from
    // the first. The job name also stays "first": the repeated call does not rename it.
    EXPECT_EQ (sampler.getCurrentFileBackedJob()->sequence, sequence);
    ASSERT_EQ (published.get().size(), 1u);
    EXPECT_EQ (published.get()[0].jobName, "first");
    EXPECT_EQ (callOk ("sampler_getActiveMapping").getString(),
               file.getFullPathName().toStdString());
}

TEST_F (MappingPageRig, EveryLoadGoesThroughTheStateTransform)
{
    writePlayable (samples.getChildFile ("a.sm2"), 220.0);
    testing_support::AudioThread audio (sampler);
    startAndSettle (
        [] (sampler2::MappingState state)
        {
            // The state arrives by value, so this changes a copy: the engine gets 7 dB while the
            // cached mapping stays at 0 dB.
            state.gainDB = 7.0f;
            return state;
        });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return publishedCount (*this, "piano", 1); }, settleMs));
    EXPECT_FLOAT_EQ (published.get()[0].gainDB, 7.0f);
    EXPECT_FLOAT_EQ (sampler.getCurrentFileBackedJob()->state.gainDB, 7.0f);

    // The cache keeps the file's own state.
    const juce::SpinLock::ScopedLockType lock (manager->cacheLock);
    EXPECT_FLOAT_EQ (manager->mappings.front()->state->gainDB, 0.0f);
}

TEST_F (MappingPageRig, DeletingTheLoadedMappingThroughThePageResetsTheEngine)
{
    const auto file = writePlayable (samples.getChildFile ("a.sm2"), 220.0);
    testing_support::AudioThread audio (sampler);
    startAndSettle();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return loadedFile() == file; }, settleMs));

    callOk ("sampler_deleteMappingFile", argumentsOf ({file.getFullPathName()}));
    // The audio file of the same base name goes along with the mapping, and is gone by the time
    // the call returns.
    EXPECT_FALSE (file.withFileExtension ("wav").exists());
    // The job is cleared before the engine is known to have taken up the empty state, so the two
    // are awaited one after the other.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! sampler.getCurrentFileBackedJob().has_value(); },
                                    settleMs));
    EXPECT_TRUE (pumpMessagesUntil (
        [&] { return *sampler.mappingManager.getCurrentState().name == ""; }, settleMs));
    EXPECT_TRUE (callOk ("sampler_getActiveMapping").isVoid());

    // Once loaded automatically, never again: a new mapping does not replace the reset.
    writePlayable (samples.getChildFile ("b.sm2"), 330.0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return cachedNames (*manager).size() == 1; }, settleMs));
    pumpMessagesFor (300);
    EXPECT_FALSE (sampler.getCurrentFileBackedJob().has_value());
}

TEST_F (MappingPageRig, MappingFromOutsideKeepsPlayingAcrossAPass)
{
    writePlayable (samples.getChildFile ("a.sm2"), 220.0);
    const auto outside = writePlayable (folder ("outside/mine.sm2"), 440.0, "mine");
    testing_support::AudioThread audio (sampler);
    startAndSettle();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return publishedCount (*this, "piano", 1); }, settleMs))
        << "loaded: " << loadedFile().getFullPathName() << ", blocks: " << audio.getNumBlocks();

    callOk ("sampler_loadMapping", argumentsOf ({"mine", outside.getFullPathName()}));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return publishedCount (*this, "mine", 1); }, settleMs));
    // Loading by path has cached the outside file next to a.sm2, which gives the following pass an
    // entry to drop.
    ASSERT_EQ (cachedNames (*manager).size(), 2u);

    // The list no longer has the outside file, though it still exists on disk. Leaving the cache
    // in this way must not reset the engine as a deletion does.
    const auto list = callOk ("sampler_getAvailableMappings", "[true]");
    EXPECT_EQ (pathsOf (list), std::vector<std::string>{
                                   samples.getChildFile ("a.sm2").getFullPathName().toStdString()});
    pumpMessagesFor (500);
    EXPECT_EQ (loadedFile(), outside);
    EXPECT_EQ (*sampler.mappingManager.getCurrentState().name, "mine") << "nothing was reset";
    EXPECT_EQ (published.get().back().stateName, "mine");
}

TEST_F (MappingPageRig, EditingTheLoadedFileOnDiskReloadsIt)
{
    const auto file = writePlayable (samples.getChildFile ("a.sm2"), 220.0);
    testing_support::AudioThread audio (sampler);
    startAndSettle();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return publishedCount (*this, "piano", 1); }, settleMs));

    // Starts from what the file holds, so the gain is the only thing that differs after the edit.
    const auto edited = sampler2::FileBackedMapping::fromFile (file);
    ASSERT_TRUE (edited.has_value());
    auto state = *edited->state;
    state.gainDB = -6.0f;
    testing_support::writeMapping (file, state);
    // Has to follow the write, which sets the modification time itself.
    touchLater (file);

    // The first "piano" publication was the automatic load, so the second one can only be the
    // reload.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return publishedCount (*this, "piano", 2); }, settleMs));
    EXPECT_FLOAT_EQ (published.get().back().gainDB, -6.0f);
    EXPECT_EQ (published.get().back().jobName, "");
    EXPECT_EQ (loadedFile(), file);
    // The job's own mapping is checked too: it must hold the newly read file and not the one
    // cached before the edit.
    EXPECT_FLOAT_EQ (sampler.getCurrentFileBackedJob()->mapping.state->gainDB, -6.0f);
}
