/*
 * Edits the modulation matrix through the page's functions and checks when the page sees the
 * result and how many events it gets. An edit changes the live matrix at once, but the page's copy
 * and the update event follow only after an audio block has run and then a tick of the
 * attachment's timer on the message thread. The tests drive these two steps by hand, or run blocks
 * from a separate audio thread, to check that edits are merged and the latest state is not lost.
 * The fixture compares the two views as JSON text.
 */
#include "tests/framework/webui/attachments/AudioLoop.h"
#include "tests/support/ConnectedProcessorRig.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using testing_support::ConnectedProcessorRig;

constexpr const char* updated = "window.ui.modMatrixUpdated";

class MatrixPage : public ::testing::Test
{
  protected:
    // Makes the source bipolar and of type 2, values that the source-values test expects to read
    // back. Without a registered source the edits below would change nothing.
    void SetUp() override { rig.processor->getModMatrix().registerSource ("lfo", "LFO", true, 2); }

    /** The matrix-update events sent since the last take, each as its list's JSON. */
    std::vector<std::string> takeUpdates()
    {
        // Taking empties the recording, so events of other kinds are dropped here and cannot be
        // checked afterwards.
        std::vector<std::string> lists;
        for (const auto& c : rig.connection().takeEvaluatedCalls())
            if (c.functionName == updated)
                lists.push_back (choc::json::toString (c.arguments[0]));
        return lists;
    }

    // The page's view: it lags behind the live matrix until a block and a tick have passed.
    std::string pageMatrix() { return choc::json::toString (rig.callOk ("juce_getModMatrix")); }

    // The processor's own state, which already holds an edit when the call returns.
    std::string liveMatrix()
    {
        return choc::json::toString (
            rig.processor->getModMatrix().getSerializedMatrix().getState());
    }

    /** Pumps the message loop over a few ticks of the attachment's timer. */
    static void pumpTicks (int ticks = 4)
    {
        // Waits for several intervals, so that a timer firing late still gets its tick in.
        testing_support::pumpMessagesFor (ticks * palvex::ModMatrixAttachment::timerIntervalMs);
    }

    ConnectedProcessorRig rig;
};

TEST_F (MatrixPage, AnEditShowsOnlyAfterABlockAndATick)
{
    // The arguments are source, target, depth, attack and release in milliseconds, and bipolar;
    // the expected JSON below shows the same order.
    rig.callOk ("juce_updateModulation", R"(["lfo", "param-tone", 0.5, 10, 20, true])");
    pumpTicks();
    // Ticks alone publish nothing, as no block has run since the edit.
    EXPECT_EQ (pageMatrix(), "[]");
    EXPECT_TRUE (takeUpdates().empty());

    rig.processor->runBlockOnAudioThread();
    EXPECT_EQ (pageMatrix(), "[]"); // no tick yet

    const std::string expected = R"([{"sourceID": "lfo", "targetID": "param-tone", "depth": 0.5, )"
                                 R"("attackMS": 10.0, "releaseMS": 20.0, "bipolar": true}])";
    // Polls until the page's list changes, so the test does not depend on when exactly the next
    // tick comes.
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return pageMatrix() != "[]"; }));
    EXPECT_EQ (pageMatrix(), expected);
    EXPECT_EQ (takeUpdates(), std::vector<std::string>{expected});
}

TEST_F (MatrixPage, ThreeEditsWithinOneTickGiveOneEventWithTheLatestList)
{
    rig.callOk ("juce_updateModulation", R"(["lfo", "param-tone", 0.5])");
    rig.callOk ("juce_updateModulation", R"(["lfo", "param-gain", 1])");
    rig.callOk ("juce_updateModulation", R"(["lfo", "param-tone", 0.25])");
    rig.processor->runBlockOnAudioThread();
    pumpTicks();

    // The third edit changes the depth that the first one set, so the single event must carry 0.25
    // for param-tone along with the param-gain connection.
    const auto updates = takeUpdates();
    ASSERT_EQ (updates.size(), 1u);
    EXPECT_EQ (updates[0], liveMatrix());
    EXPECT_NE (updates[0].find (R"("targetID": "param-tone", "depth": 0.25)"), std::string::npos)
        << updates[0];
}

TEST_F (MatrixPage, BlocksRunningWhileTheMessageThreadStallsGiveOneEventAfterwards)
{
    // Blocks start as soon as this is built. Its destructor joins the thread at the end of the
    // test, before the fixture's rig goes.
    attachment_tests::AudioLoop audio (*rig.processor);
    pumpTicks();
    // Discards whatever the first blocks caused, so the count below covers only the three edits.
    takeUpdates();

    for (const auto depth : {"0.1", "0.2", "0.3"})
        rig.callOk ("juce_updateModulation",
                    std::string (R"(["lfo", "param-tone", )") + depth + "]");
    const auto before = audio.getBlocks();
    // Sleeping on the message thread keeps its timers from firing while the audio thread goes on.
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // no ticks meanwhile
    // At about a block per millisecond some 300 could run; asking for more than 20 leaves room for
    // a busy machine.
    EXPECT_GT (audio.getBlocks() - before, 20);

    pumpTicks (6);
    const auto updates = takeUpdates();
    ASSERT_EQ (updates.size(), 1u);
    EXPECT_EQ (updates[0], liveMatrix());
    EXPECT_NE (updates[0].find (R"("depth": 0.3)"), std::string::npos) << updates[0];
}

TEST_F (MatrixPage, EditsRacingBlocksEndWithThePageSeeingTheMatrix)
{
    attachment_tests::AudioLoop audio (*rig.processor);
    for (int i = 0; i < 200; ++i)
    {
        const auto target = i % 3 == 0 ? "param-tone" : (i % 3 == 1 ? "param-gain" : "param-fine");
        // Every seventh step removes instead of adding. As 7 and 3 share no factor, removals move
        // through the targets: step 6 removes param-tone, 13 param-gain and 20 param-fine.
        if (i % 7 == 6)
            rig.callOk ("juce_removeModulation", std::string (R"(["lfo", ")") + target + "\"]");
        else
            rig.callOk ("juce_updateModulation", std::string (R"(["lfo", ")") + target + "\", " +
                                                     std::to_string (i / 200.0) + ", 5, 5]");
        // Lets a few ticks in between the edits, so that ticks, edits and blocks overlap in
        // changing ways.
        if (i % 10 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    // Two blocks, because the first to be counted may have begun before the last edit; the second
    // began after it.
    audio.waitForBlocks (2);
    pumpTicks();

    EXPECT_EQ (pageMatrix(), liveMatrix());
    // How many events are sent depends on timing, so only the last one is compared: it must show
    // the final matrix.
    const auto updates = takeUpdates();
    ASSERT_FALSE (updates.empty());
    EXPECT_EQ (updates.back(), liveMatrix());
}

//==============================================================================
struct ModulationCall
{
    // Also used as the name of the test case, so it may hold only letters, digits and underscores.
    const char* description;
    const char* function;
    const char* arguments;
    const char* error;  // nullptr for "ok"
    const char* matrix; // the live matrix afterwards
    bool announced;     // a "window.ui.modMatrixUpdated" after a block and a tick
};

class ModulationCalls : public MatrixPage, public ::testing::WithParamInterface<ModulationCall>
{
};

TEST_P (ModulationCalls, ChangeTheMatrixAsThePageAsks)
{
    const auto& c = GetParam();
    // Uses call rather than callOk, since some rows expect an error response.
    const auto response = rig.call (c.function, c.arguments);
    if (c.error == nullptr)
    {
        EXPECT_EQ (response["status"].getString(), "ok");
        EXPECT_TRUE (response["data"].isVoid());
    }
    else
    {
        EXPECT_EQ (response["error"].getString(), c.error);
    }
    // Checked before a block runs: accepted edits are live at once, and failed ones leave the list
    // empty.
    EXPECT_EQ (liveMatrix(), c.matrix);

    rig.processor->runBlockOnAudioThread();
    pumpTicks();
    EXPECT_EQ (takeUpdates().size(), c.announced ? 1u : 0u);
}

// Left open after the depth key; the test that uses it appends the number and the remaining
// fields.
constexpr const char* toneOnly = R"([{"sourceID": "lfo", "targetID": "param-tone", "depth": )";

// Numbers may come as text, so "0.5" is read as 0.5, while an object or a number that is not
// finite becomes 0. Times below zero become 0 as well. An unknown source or target still answers
// "ok" but changes and announces nothing, whereas too few arguments give an error. Removing a
// connection that does not exist is announced all the same, with an empty list.
INSTANTIATE_TEST_SUITE_P (
    Table, ModulationCalls,
    ::testing::Values (
        ModulationCall{
            "ThreeArgumentsLeaveTimesAtZero", "juce_updateModulation",
            R"(["lfo", "param-tone", 0.5])", nullptr,
            R"([{"sourceID": "lfo", "targetID": "param-tone", "depth": 0.5, "attackMS": 0.0, "releaseMS": 0.0, "bipolar": false}])",
            true},
        ModulationCall{
            "ATextDepthIsRead", "juce_updateModulation",
            R"(["lfo", "param-tone", "0.5", "3", 4, 1])", nullptr,
            R"([{"sourceID": "lfo", "targetID": "param-tone", "depth": 0.5, "attackMS": 3.0, "releaseMS": 4.0, "bipolar": true}])",
            true},
        ModulationCall{
            "AnObjectDepthIsZero", "juce_updateModulation", R"(["lfo", "param-tone", {"a": 1}])",
            nullptr,
            R"([{"sourceID": "lfo", "targetID": "param-tone", "depth": 0.0, "attackMS": 0.0, "releaseMS": 0.0, "bipolar": false}])",
            true},
        ModulationCall{
            "NotFiniteNumbersTakeTheFallback", "juce_updateModulation",
            R"(["lfo", "param-tone", "nan", "inf", "-inf", true])", nullptr,
            R"([{"sourceID": "lfo", "targetID": "param-tone", "depth": 0.0, "attackMS": 0.0, "releaseMS": 0.0, "bipolar": true}])",
            true},
        ModulationCall{
            "NegativeTimesAreZero", "juce_updateModulation",
            R"(["lfo", "param-tone", 1, -5, -0.5])", nullptr,
            R"([{"sourceID": "lfo", "targetID": "param-tone", "depth": 1.0, "attackMS": 0.0, "releaseMS": 0.0, "bipolar": false}])",
            true},
        ModulationCall{"AnUnknownSourceChangesNothing", "juce_updateModulation",
                       R"(["nosuch", "param-tone", 1])", nullptr, "[]", false},
        ModulationCall{"AnUnknownTargetChangesNothing", "juce_updateModulation",
                       R"(["lfo", "param-nosuch", 1])", nullptr, "[]", false},
        ModulationCall{"TwoArgumentsFail", "juce_updateModulation", R"(["lfo", "param-tone"])",
                       "Index out of range", "[]", false},
        ModulationCall{"RemovingNothingStillAnnounces", "juce_removeModulation",
                       R"(["lfo", "param-tone"])", nullptr, "[]", true},
        ModulationCall{"RemovingWithOneArgumentFails", "juce_removeModulation", R"(["lfo"])",
                       "Index out of range", "[]", false}),
    [] (const auto& info) { return std::string (info.param.description); });

TEST_F (MatrixPage, TheSameConnectionTwiceKeepsOneWithTheLaterSettings)
{
    rig.callOk ("juce_updateModulation", R"(["lfo", "param-tone", 0.5, 1, 2, true])");
    // The shorter call replaces all the settings: the times go back to 0 and bipolar to false,
    // rather than staying at 1, 2 and true.
    rig.callOk ("juce_updateModulation", R"(["lfo", "param-tone", 0.75])");
    EXPECT_EQ (liveMatrix(), std::string (toneOnly) +
                                 R"(0.75, "attackMS": 0.0, "releaseMS": 0.0, "bipolar": false}])");
}

TEST_F (MatrixPage, APresetReplacesTheConnectionsWithoutAnEvent)
{
    rig.callOk ("juce_updateModulation", R"(["lfo", "param-tone", 0.5])");
    rig.processor->runBlockOnAudioThread();
    pumpTicks();
    // Drops the event of the edit above, so that the last check sees only what the preset causes.
    takeUpdates();

    auto preset = rig.processor->createPreset ("P", false);
    preset.modMatrix.entries = {{"lfo", "param-gain", 0.25f, 0.0f, 0.0f, false}};
    rig.processor->loadPreset (preset);
    pumpTicks();
    // Pumping ticks is not enough here either: the live matrix has the preset's connection, while
    // the page still holds the old one.
    EXPECT_NE (pageMatrix(), liveMatrix());

    rig.processor->runBlockOnAudioThread();
    pumpTicks();
    EXPECT_EQ (pageMatrix(), liveMatrix());
    // The page's list is now up to date, but no modMatrixUpdated was sent, so a page must not rely
    // on that event to notice a preset.
    EXPECT_TRUE (takeUpdates().empty());
}

TEST_F (MatrixPage, ValuesOfSourcesAndTargetsAfterABlock)
{
    // Both lists are empty until a block has run, although the source is already registered.
    EXPECT_EQ (choc::json::toString (rig.callOk ("juce_getSourceValues")), "{}");
    EXPECT_EQ (choc::json::toString (rig.callOk ("juce_getTargetValues")), "{}");

    rig.processor->runBlockOnAudioThread();
    pumpTicks();
    EXPECT_EQ (
        choc::json::toString (rig.callOk ("juce_getSourceValues")),
        R"({"lfo": {"bipolar": true, "type": 2, "name": "LFO", "values": {"global": 0.0}}})");
    const auto targets = rig.callOk ("juce_getTargetValues");
    // All the targets are listed, including those without a connection.
    EXPECT_EQ (targets.size(), 6u);
    EXPECT_EQ (choc::json::toString (targets["param-tone"]),
               R"({"name": "tone", "values": {"global": 0.0}})");
}

TEST (ModMatrixAttachment, TheRecentVoiceIsSentFromAnyThreadWithItsLow32Bits)
{
    testing_support::RecordingConnection connection;
    palvex::ModMatrix matrix;
    // Declared last and so destroyed first, while the connection and the matrix it was given still
    // exist.
    palvex::ModMatrixAttachment attachment (connection, matrix);
    palvex::ModMatrix::Listener& listener = attachment;

    listener.OnRecentVoiceUpdated (7);
    // 2^32 + 5 is 4294967301, whose low 32 bits are 5. The shift needs a 64-bit size_t.
    std::thread audio ([&] { listener.OnRecentVoiceUpdated ((size_t{1} << 32) + 5); });
    // Joining before the calls are taken makes sure that the second event is recorded, and that it
    // comes after the 7.
    audio.join();

    std::vector<std::string> texts;
    for (const auto& c : connection.takeEvaluatedCalls())
        texts.push_back (c.text);
    EXPECT_EQ (texts, (std::vector<std::string>{"window.ui.onRecentVoiceUpdated(7);",
                                                "window.ui.onRecentVoiceUpdated(5);"}));
}
} // namespace
