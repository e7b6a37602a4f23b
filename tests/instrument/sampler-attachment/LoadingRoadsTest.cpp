/*
 * Follows a mapping from a path on disk to the engine and back to the page. A current mapping file
 * is published on the audio thread, whereas an older set is first converted in the background and
 * then made current on the message thread. PublishedJobs notes each published job with its thread,
 * and the rig collects the events the page receives. The tests compare the two with the recent
 * list and the undo history, for successful loads, for failed ones and for an instrument that goes
 * away during a conversion.
 */
#include "tests/instrument/sampler-attachment/SamplerAttachmentRig.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace sampler_attachment_test;
using testing_support::pumpMessagesFor;
using testing_support::pumpMessagesUntil;

namespace
{
/** The jobs the engine published, with the thread that published each. */
struct PublishedJobs : sampler2::MappingManager::Listener
{
    // Names are copied out of the job, so a record stays valid after the callback has returned.
    struct Job
    {
        std::string name, stateName;
        bool stopVoices, prepareNow;
        std::thread::id thread;
    };

    // Runs on whichever thread publishes, so the list is locked against a test that reads it at
    // the same time.
    void mappingStateUpdate (sampler2::MappingLoadJob& job) override
    {
        const std::scoped_lock lock (mutex);
        jobs.push_back ({*job.name, *job.state.name, job.stopVoicesOnLoad, job.prepareNow,
                         std::this_thread::get_id()});
    }

    // Returns a copy, so the caller can go through it without the lock while more jobs arrive.
    std::vector<Job> get()
    {
        const std::scoped_lock lock (mutex);
        return jobs;
    }

    std::mutex mutex;
    std::vector<Job> jobs;
};

struct Loading : InstrumentFixture
{
    juce::File low = sine ("low", 261.63);
    PublishedJobs published;

    void SetUp() override { rig.sampler().mappingManager.addListener (&published); }
    void TearDown() override
    {
        // Audio stops first, so that the audio thread is not publishing while the listener is
        // taken away.
        stopAudio();
        rig.sampler().mappingManager.removeListener (&published);
    }

    // Uses call and not callOk, because some tests need to see an error response.
    choc::value::Value loadFromPath (const juce::File& file)
    {
        return rig.call ("loadMappingFromPath", "[" + SamplerRig::quoted (file) + "]");
    }

    std::vector<std::string> recentPaths()
    {
        std::vector<std::string> paths;
        for (const auto& entry : rig.callOk ("sampler_getRecentMappings"))
            paths.push_back (std::string (entry["path"].getString()));
        return paths;
    }

    bool canUndo() { return rig.callOk ("sampler_CanUndo").getBool(); }

    void makeAnEdit()
    {
        rig.callOk ("validateAndSetMapping",
                    "[\"edit\", " + json (stateOf ({sinePoint (low, 62, 1)}, "edit")) + "]");
        // An edit leaves something to undo; the tests use this to see whether a load emptied the
        // history.
        ASSERT_TRUE (canUndo());
    }

    // Gives an empty File when no file-backed job is current, so comparing with an expected file
    // then simply fails.
    juce::File loadedFile() const
    {
        const auto& job = rig.sampler().getCurrentFileBackedJob();
        return job.has_value() ? job->mapping.file : juce::File();
    }
};

std::string path (const juce::File& file) { return file.getFullPathName().toStdString(); }
} // namespace

TEST_F (Loading, APathLoadsTheFileFirstInTheRecentListAndEmptiesTheHistories)
{
    startAudio();
    const auto grand = writeMappingFile ("grand", stateOf ({sinePoint (low, 60, 1)}, "grand"));
    const auto upright = writeMappingFile ("upright", stateOf ({sinePoint (low, 60, 1)}, "up"));
    makeAnEdit();
    ASSERT_TRUE (awaitActive ("edit"));
    // Takes the edit's own event out of the way, so that exactly the three loads are counted
    // further down.
    rig.awaitEvents ("window.ui.mappingUpdated");

    EXPECT_EQ (loadFromPath (grand)["status"].getString(), "ok");
    EXPECT_FALSE (canUndo());
    // The file is current as soon as the call returns, before the audio thread has applied the
    // mapping.
    EXPECT_EQ (loadedFile(), grand);
    loadFromPath (upright);
    // Loading grand again moves it to the front without listing it twice: the order is grand,
    // upright.
    loadFromPath (grand);
    EXPECT_EQ (recentPaths(), (std::vector<std::string>{path (grand), path (upright)}));
    const auto recent = rig.callOk ("sampler_getRecentMappings");
    EXPECT_EQ (recent[0]["name"].getString(), "grand");

    // The engine applies each on the audio thread, stopping the voices; the page hears of the
    // last one with its file.
    EXPECT_TRUE (awaitActive ("grand"));
    const auto updates = rig.awaitEvents ("window.ui.mappingUpdated", 3);
    ASSERT_EQ (updates.size(), 3u);
    EXPECT_EQ (choc::json::toString (updates.back()), "[\"\", " + SamplerRig::quoted (grand) + "]");
    const auto jobs = published.get();
    // The last three jobs are the three loads; the edit published an earlier one.
    for (auto job = jobs.end() - 3; job != jobs.end(); ++job)
    {
        EXPECT_TRUE (job->stopVoices);
        EXPECT_FALSE (job->prepareNow);
        EXPECT_NE (job->thread, std::this_thread::get_id());
    }

    EXPECT_TRUE (rig.callOk ("sampler_clearRecentMappings").isVoid());
    EXPECT_TRUE (recentPaths().empty());
    // Read from the saved configuration, so clearing must have reached the disk and not just
    // memory.
    EXPECT_EQ (SamplerRig::savedConfig()->getValue ("recentMappings"), "[]");
}

TEST_F (Loading, WhatGivesNoMappingIsAnErrorAndWhatIsNotThereIsNothing)
{
    const auto grand = writeMappingFile ("grand", stateOf ({sinePoint (low, 60, 1)}, "grand"));
    // A loaded file and an edit on top of it give the failed loads something they could wrongly
    // change.
    loadFromPath (grand);
    makeAnEdit();

    const auto notes = files.getChildFile ("notes.sm2");
    ASSERT_TRUE (notes.replaceWithText ("not a mapping"));
    const auto wrongShape = files.getChildFile ("shape.sm2");
    // Valid JSON, but a list and not a mapping, so it fails at a later step than the text above.
    ASSERT_TRUE (wrongShape.replaceWithText ("[1, 2]"));
    for (const auto& file : {notes, wrongShape})
    {
        const auto response = loadFromPath (file);
        EXPECT_EQ (response["status"].getString(), "error");
        EXPECT_EQ (response["error"].getString(),
                   "Cannot read the mapping file '" + path (file) + "'");
    }

    // An empty path, a missing file, a relative path, a folder and a device: each gives an empty
    // answer and no error.
    for (const auto& text :
         {juce::String(), juce::String ("/nowhere/x.sm2"), juce::String ("relative.sm2"),
          files.getFullPathName(), juce::String ("/dev/zero")})
        EXPECT_TRUE (
            rig.callOk ("loadMappingFromPath",
                        "[" + choc::json::getEscapedQuotedString (text.toStdString()) + "]")
                .isVoid())
            << text;

    EXPECT_TRUE (canUndo()) << "nothing was loaded, so the edit can still be undone";
    EXPECT_EQ (recentPaths(), (std::vector<std::string>{path (grand)}));
    EXPECT_EQ (loadedFile(), grand);
}

TEST_F (Loading, AnOlderSetIsConvertedAndItsMappingMadeCurrentOnTheMessageThread)
{
    startAudio();
    const auto grand = writeMappingFile ("grand", stateOf ({sinePoint (low, 60, 1)}, "grand"));
    loadFromPath (grand);
    ASSERT_TRUE (awaitActive ("grand"));
    makeAnEdit();

    // A monolith of another format is written anew as WAV, telling the page how far it got.
    testing_support::writeAudioFile (files.getChildFile ("old.flac"),
                                     {44100.0, 1, 16, 44100, testing_support::sine (440.0)});
    const auto set = files.getChildFile ("old.plvx");
    ASSERT_TRUE (set.replaceWithText (
        R"(<Set name="old piano" monolithpath="old.flac"><L><sounds>)"
        R"(<sound usingMonolith="1" monolithEndSample="40000"/></sounds></L></Set>)"));

    // The call returns before the conversion is done. The history is empty by then, although the
    // new mapping is not yet current.
    EXPECT_TRUE (rig.callOk ("loadMappingFromPath", "[" + SamplerRig::quoted (set) + "]").isVoid());
    EXPECT_FALSE (canUndo()) << "emptied at once";

    const auto converted = files.getChildFile ("old.sm2");
    // The converted mapping is written next to the set under the same name, and becomes the loaded
    // file once it is ready.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return loadedFile() == converted; }, 20000));
    const auto jobs = published.get();
    ASSERT_FALSE (jobs.empty());
    EXPECT_EQ (jobs.back().name, "");
    EXPECT_TRUE (jobs.back().stopVoices);
    EXPECT_TRUE (jobs.back().prepareNow) << "current at once";
    EXPECT_EQ (jobs.back().thread, std::this_thread::get_id()) << "on the message thread";

    // Three updates are due: grand, the edit and the converted mapping. Both kinds of event are
    // gathered in one wait, since progress arrives while the updates are awaited.
    auto events =
        rig.awaitEventsUntil ([] (auto& e) { return e["window.ui.mappingUpdated"].size() >= 3; });
    const auto& updates = events["window.ui.mappingUpdated"];
    const auto& progress = events["window.ui.onMonolithConversionProgress"];
    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (progress.front()[0]["name"].getString(), "old piano");
    EXPECT_EQ (progress.back()[0]["progress"].getFloat64(), 1.0);
    ASSERT_FALSE (updates.empty());
    EXPECT_EQ (choc::json::toString (updates.back()),
               "[\"\", " + SamplerRig::quoted (converted) + "]");
    // The recent list gains neither the set nor the converted file.
    EXPECT_EQ (recentPaths(), (std::vector<std::string>{path (grand)})) << "unchanged";
    EXPECT_FALSE (canUndo());
}

TEST_F (Loading, SoundsThatFinishBetweenTwoTicksReachThePageInOneCallInLoadOrder)
{
    // The ids 7, 3, 11 are deliberately out of order, so a list sorted by id would not match the
    // load order.
    const auto state = stateOf ({sinePoint (low, 60, 7), sinePoint (sine ("b", 300.0), 62, 3),
                                 sinePoint (sine ("c", 350.0), 64, 11)});

    // Loaded on the load thread while the message thread does not run its timers.
    const auto prepared = rig.sampler().mappingManager.loader.prepareState (
        sampler2::MappingLoadJob ("", state, false, false), true);
    const auto allLoaded = [&]
    {
        bool loaded = true;
        sampler2::MappingManager::forEachSoundPoint (
            prepared, [&] (const auto& point) { loaded = loaded && point.soundData->isLoaded(); });
        return loaded;
    };
    // Waits up to 500 * 10 ms = 5 seconds by sleeping and not by pumping messages. Pumping would
    // let a timer tick report some of the sounds early and split the call.
    for (int i = 0; i < 500 && ! allLoaded(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (allLoaded());

    const auto calls = rig.awaitEvents ("window.ui.dataLoaded");
    ASSERT_EQ (calls.size(), 1u);
    // The outer list holds the call's arguments; its one argument is the list of ids.
    EXPECT_EQ (choc::json::toString (calls[0]), "[[7, 3, 11]]");

    pumpMessagesFor (5 * SamplerAttachment::timerIntervalMs);
    EXPECT_TRUE (rig.takeEvents ("window.ui.dataLoaded").empty()) << "a tick with none sends none";
}

TEST_F (Loading, AnInstrumentThatGoesDuringAConversionEndsItBeforeItsListenersGo)
{
    // Long enough that the conversion is still writing when the instrument goes.
    testing_support::writeAudioFile (files.getChildFile ("long.flac"),
                                     {44100.0, 2, 16, 44100 * 60, testing_support::sine (440.0)});
    const auto set = files.getChildFile ("long.plvx");
    ASSERT_TRUE (set.replaceWithText (
        R"(<Set name="long piano" monolithpath="long.flac"><L><sounds>)"
        R"(<sound usingMonolith="1" monolithEndSample="40000"/></sounds></L></Set>)"));
    rig.callOk ("loadMappingFromPath", "[" + SamplerRig::quoted (set) + "]");
    // The first progress event proves that the conversion has begun before the processor is
    // destroyed.
    ASSERT_FALSE (rig.awaitEvents ("window.ui.onMonolithConversionProgress").empty());

    // Removed by hand, as the sampler it is registered with goes away with the processor.
    rig.sampler().mappingManager.removeListener (&published);
    rig.processor.reset();
    EXPECT_FALSE (files.getChildFile ("long.sm2").existsAsFile()) << "ended before it was done";
    // TearDown removes the listener from a sampler, so there has to be one again, with the
    // listener added.
    rig.rebuild();
    rig.sampler().mappingManager.addListener (&published);
}
