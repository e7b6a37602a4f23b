/*
 * Calls the parameter functions a page reaches by name, with JSON text as arguments, and checks
 * the answer, the value the parameter then holds and what its listeners or the page hear of it.
 * Single calls are rows of a table run by one parameterised test; behaviour that takes several
 * calls has tests of its own. An answer comes back at once, but value updates for the page come
 * from a timer, so a test that expects them must pump the message loop first. Taking the recorded
 * page calls empties the record, which is how a test drops what its own preparation caused.
 */
#include "tests/support/ConnectedProcessorRig.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using testing_support::ConnectedProcessorRig;

/** Counts what the host hears of one parameter. */
struct HostListener : juce::AudioProcessorParameter::Listener
{
    // Counts notifications, not distinct values: hearing the same value twice gives 2 and fails a
    // row that expects 1.
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool) override { ++gestures; }
    int values = 0;
    int gestures = 0;
};

// Starts and ends have separate counters, so a start without its end shows as 1 and 0 instead of
// cancelling out.
struct GestureListener : palvex::Parameter::Listener
{
    void gestureStartedSync (palvex::Parameter*) override { ++started; }
    void gestureEndedSync (palvex::Parameter*) override { ++ended; }
    int started = 0;
    int ended = 0;
};

// Marks an absent number. It lies outside 0 to 1, so it cannot be mistaken for a normalised value.
// A row whose answer really is -1 in user units could not be written, as it would be read as
// "expects null".
constexpr float none = -1.0f;

// One call with its whole expectation. The stored value and the host's count are checked after
// failing calls too, so a row with an error text also says that the value stayed and the host
// heard nothing.
struct ParameterCall
{
    const char* description;
    const char* uid; // the parameter the case prepares and checks
    float start01;   // its normalised value before the call, or none to leave it
    const char* function;
    const char* arguments;
    const char* error;    // the error text, or nullptr for an "ok" answer
    float result01;       // "data" as a number, or none for null
    float after01;        // the stored value afterwards
    int hostValueChanges; // what the host heard of the value
};

// tone: -12..12 in whole steps (0.5 is 0); gain: -60..12 dB in steps of 0.01 (0 dB is
// 60/72); fine: 0..1 in steps of 1e-6; voices is internal.
constexpr float zeroDb = 60.0f / 72.0f;

// One step of tone is 1/24: 0.52 is 0.48 in user units and snaps to 0, which is 0.5 again, yet the
// host is still told once. One step up from 0.5 gives 13/24. For small intervals a step is a
// hundredth of the range: 0.01 for fine, and 0.72 dB for gain, not its 0.01 dB. A count of 0 steps
// down, from 0.5 to 0.49. In the threshold rows 0.500004 is 0.000004 away and is dropped, while
// 0.50002 is 0.00002 away and is stored.
const ParameterCall parameterCalls[] = {
    {"SetsAValue", "tone", 0.5f, "juce_updatePluginParameter", R"(["tone", 0.75])", nullptr, 0.75f,
     0.75f, 1},
    {"ClampsAboveOne", "tone", 0.5f, "juce_updatePluginParameter", R"(["tone", 1.5])", nullptr,
     1.0f, 1.0f, 1},
    {"ClampsBelowZero", "tone", 0.5f, "juce_updatePluginParameter", R"(["tone", -1])", nullptr,
     0.0f, 0.0f, 1},
    {"SnapsToTheStep", "tone", 0.5f, "juce_updatePluginParameter", R"(["tone", 0.52])", nullptr,
     0.5f, 0.5f, 1},
    {"StepsWithoutACountFail", "tone", 0.5f, "juce_incrementPluginParameter", R"(["tone"])",
     "Index out of range", none, 0.5f, 0},
    {"ANonNumberStepIsOneStep", "tone", 0.5f, "juce_incrementPluginParameter", R"(["tone", null])",
     nullptr, 13.0f / 24.0f, 13.0f / 24.0f, 1},
    {"ANonNumberIsZero", "tone", 0.5f, "juce_updatePluginParameter", R"(["tone", {"a": 1}])",
     nullptr, 0.0f, 0.0f, 1},
    {"ATextNumberIsRead", "tone", 0.5f, "juce_updatePluginParameter", R"(["tone", "0.25 or so"])",
     nullptr, 0.25f, 0.25f, 1},
    {"NanTextIsZero", "tone", 0.5f, "juce_updatePluginParameter", R"(["tone", "nan"])", nullptr,
     0.0f, 0.0f, 1},
    {"InfinityTextIsZero", "tone", 0.5f, "juce_updatePluginParameter", R"(["tone", "inf"])",
     nullptr, 0.0f, 0.0f, 1},
    {"WithinThresholdChangesNothing", "fine", 0.5f, "juce_updatePluginParameter",
     R"(["fine", 0.500004])", nullptr, 0.5f, 0.5f, 0},
    {"JustBeyondThresholdChanges", "fine", 0.5f, "juce_updatePluginParameter",
     R"(["fine", 0.50002])", nullptr, 0.50002f, 0.50002f, 1},
    {"UnknownUidIsVoid", "tone", 0.5f, "juce_updatePluginParameter", R"(["nosuch", 1])", nullptr,
     none, 0.5f, 0},
    {"UidThatIsNoTextIsVoid", "tone", 0.5f, "juce_updatePluginParameter", R"([7, 1])", nullptr,
     none, 0.5f, 0},
    {"MissingValueFails", "tone", 0.5f, "juce_updatePluginParameter", R"(["tone"])",
     "Index out of range", none, 0.5f, 0},
    {"MissingUidFails", "tone", 0.5f, "juce_incrementPluginParameter", R"([])",
     "Index out of range", none, 0.5f, 0},
    {"StepsOneUnit", "tone", 0.5f, "juce_incrementPluginParameter", R"(["tone", 1])", nullptr,
     13.0f / 24.0f, 13.0f / 24.0f, 1},
    {"StepsBackTwoUnits", "tone", 0.5f, "juce_incrementPluginParameter", R"(["tone", -2])", nullptr,
     10.0f / 24.0f, 10.0f / 24.0f, 1},
    {"StepsAHundredthOfATinyInterval", "fine", 0.5f, "juce_incrementPluginParameter",
     R"(["fine", 1])", nullptr, 0.51f, 0.51f, 1},
    {"StepsAHundredthOfTheRangeNotOfTheUnit", "gain", zeroDb, "juce_incrementPluginParameter",
     R"(["gain", 1])", nullptr, zeroDb + 0.01f, zeroDb + 0.01f, 1},
    {"ZeroStepsGoDown", "fine", 0.5f, "juce_incrementPluginParameter", R"(["fine", 0])", nullptr,
     0.49f, 0.49f, 1},
    {"NanStepsAreOneStep", "fine", 0.5f, "juce_incrementPluginParameter", R"(["fine", "nan"])",
     nullptr, 0.51f, 0.51f, 1},
    {"WrapsFromTheTop", "tone", 1.0f, "juce_incrementPluginParameter", R"(["tone", 1, true])",
     nullptr, 0.0f, 0.0f, 1},
    {"StopsAtTheTopWithoutWrap", "tone", 1.0f, "juce_incrementPluginParameter", R"(["tone", 1])",
     nullptr, 1.0f, 1.0f, 0},
    {"AWrapThatIsNoBoolIsFalse", "tone", 1.0f, "juce_incrementPluginParameter",
     R"(["tone", 1, "yes"])", nullptr, 1.0f, 1.0f, 0},
    {"UnknownUidStepsNothing", "tone", 0.5f, "juce_incrementPluginParameter", R"(["nosuch", 1])",
     nullptr, none, 0.5f, 0},
    {"InternalParametersTellNoHost", "voices", 0.0f, "juce_updatePluginParameter",
     R"(["voices", 1])", nullptr, 1.0f, 1.0f, 0},
    {"SetsFromText", "tone", 0.5f, "juce_setDisplayValue", R"(["tone", "6"])", nullptr, none, 0.75f,
     1},
    {"SetsFromADecibelText", "gain", 0.0f, "juce_setDisplayValue", R"(["gain", "0 dB"])", nullptr,
     none, zeroDb, 1},
    {"ANanTextIsTheEmptyText", "gain", 0.0f, "juce_setDisplayValue", R"(["gain", "nan"])", nullptr,
     none, zeroDb, 1},
    {"MinusInfinityDecibelsIsTheBottom", "gain", zeroDb, "juce_setDisplayValue",
     R"(["gain", "-inf"])", nullptr, none, 0.0f, 1},
    {"TextToValueSetsNothing", "gain", 0.0f, "juce_textToValue01", R"(["gain", "12"])", nullptr,
     1.0f, 0.0f, 0},
    {"UserValueOfTheCurrentValue", "tone", 0.75f, "juce_getUserValue", R"(["tone"])", nullptr, 6.0f,
     0.75f, 0},
};

class ParameterCalls : public ::testing::TestWithParam<ParameterCall>
{
};

TEST_P (ParameterCalls, AnswerAndStoreAsThePageExpects)
{
    const auto& c = GetParam();
    // A new processor for each row keeps one row's values from reaching the next, so rows can be
    // added or reordered freely.
    ConnectedProcessorRig rig;
    auto& parameter = *rig.processor->getParameter (c.uid);
    if (c.start01 != none)
        parameter.setValueAndNotifyHost (c.start01);

    // Attached after the start value is set and removed right after the call, so the count holds
    // only what the call itself caused. The parameter must also let go of the listener before this
    // local object dies.
    HostListener host;
    parameter.addListener (&host);
    const auto response = rig.call (c.function, c.arguments);
    parameter.removeListener (&host);

    if (c.error != nullptr)
    {
        EXPECT_EQ (response["status"].getString(), "error");
        EXPECT_EQ (response["error"].getString(), c.error);
    }
    else
    {
        // Stops the row on an error answer and prints it whole, as there would be no data worth
        // comparing.
        ASSERT_EQ (response["status"].getString(), "ok") << choc::json::toString (response);
        if (c.result01 == none)
            EXPECT_TRUE (response["data"].isVoid());
        else
            EXPECT_NEAR (response["data"].castToFloat64 (-100.0), c.result01, 1.0e-5);
    }
    // The tolerance of 0.00001 is wider than the 0.000004 of the row within the threshold, so
    // there only the host's count of 0 tells a dropped value from a stored one. The row just
    // beyond is 0.00002 away and fails here if nothing was stored.
    EXPECT_NEAR (parameter.getValue(), c.after01, 1.0e-5);
    EXPECT_EQ (host.values, c.hostValueChanges);
}

// The description becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P (Table, ParameterCalls, ::testing::ValuesIn (parameterCalls),
                          [] (const auto& info) { return std::string (info.param.description); });

TEST (ParameterAttachment, ListsEveryParameterWithItsConfigs)
{
    ConnectedProcessorRig rig;
    // Tone gets a lock and a jitter that differ from the false and 0.0 an untouched parameter
    // reports, so the record compared below shows that both are read from the parameter.
    rig.processor->getParameter ("tone")->setLocked (true);
    rig.processor->getParameter ("tone")->setJitter (0.25f);

    const auto list = rig.callOk ("juce_getPluginParameters", R"(["ignored"])");
    ASSERT_EQ (list.size(), 6u);
    std::vector<std::string> uids;
    for (const auto& record : list)
        uids.push_back (record["uid"].getString());
    // The order matters beyond this check: the records of tone and mode are picked by position
    // below, as list[2] and list[3].
    EXPECT_EQ (uids,
               (std::vector<std::string>{"bypass", "gain", "tone", "mode", "voices", "fine"}));

    // Comparing the text, not single members, also fixes the order of the members and the way
    // numbers are written.
    EXPECT_EQ (
        choc::json::toString (list[2]),
        R"({"uid": "tone", "name": "tone", "value01": 0.5, "defaultVal01": 0.5, "locked": true, )"
        R"("configIndex": 0, "modTargetID": "param-tone", "jitter": 0.25, )"
        R"("configs": [{"name": "default", "choices": []}]})");

    // Whichever config is active, the choice config lists its choices and the other none.
    for (const auto index : {0, 1})
    {
        rig.processor->getParameter ("mode")->setConfig (index);
        const auto list = rig.callOk ("juce_getPluginParameters");
        const auto mode = list[3];
        // Only the index may follow the switch. The configs are compared with the same text in
        // both rounds.
        EXPECT_EQ (mode["configIndex"].castToInt32 (-1), index);
        EXPECT_EQ (
            choc::json::toString (mode["configs"]),
            R"([{"name": "pick", "choices": ["soft", "hard"]}, {"name": "level", "choices": []}])");
    }
}

TEST (ParameterAttachment, DisplaysTheValueAskedForOrTheCurrentOne)
{
    ConnectedProcessorRig rig;
    // The current value is the top, 12 dB, and the calls below ask for the bottom, so an answer
    // shows which of the two was used.
    rig.processor->getParameter ("gain")->setValueAndNotifyHost (1.0f);

    EXPECT_EQ (choc::json::toString (rig.callOk ("juce_getDisplayValue", R"(["gain"])")),
               R"({"value": "12.00", "suffix": "db"})");
    EXPECT_EQ (choc::json::toString (rig.callOk ("juce_getDisplayValue", R"(["gain", 0])")),
               R"({"value": "-inf", "suffix": ""})");
    // The text "nan" reads as 0, so this gives the bottom like the call above, and does not fall
    // back to the current value as a missing argument does.
    EXPECT_EQ (choc::json::toString (rig.callOk ("juce_getDisplayValue", R"(["gain", "nan"])")),
               R"({"value": "-inf", "suffix": ""})");
    EXPECT_EQ (choc::json::toString (rig.callOk ("juce_getDisplayValue", R"(["mode", 1])")),
               R"({"value": "hard", "suffix": ""})");
    EXPECT_TRUE (rig.callOk ("juce_getDisplayValue", R"(["nosuch"])").isVoid());
}

TEST (ParameterAttachment, LockJitterAndGestures)
{
    ConnectedProcessorRig rig;
    auto& tone = *rig.processor->getParameter ("tone");
    auto& voices = *rig.processor->getParameter ("voices");

    EXPECT_TRUE (rig.callOk ("juce_setPluginParameterLocked", R"(["tone", true])").isVoid());
    EXPECT_TRUE (tone.isLocked());
    // A text is no bool and counts as false. The lock is on beforehand, so the call has to switch
    // it off to pass.
    rig.callOk ("juce_setPluginParameterLocked", R"(["tone", "nope"])");
    EXPECT_FALSE (tone.isLocked());

    // The amount is stored as given: clamping is the page's business. NaN takes the fallback.
    rig.callOk ("juce_setParameterJitter", R"(["tone", 3])");
    EXPECT_EQ (tone.getJitter(), 3.0f);
    // The 3 stored above must give way to 0: a NaN is not ignored, it replaces the amount.
    rig.callOk ("juce_setParameterJitter", R"(["tone", "nan"])");
    EXPECT_EQ (tone.getJitter(), 0.0f);

    // The same calls go to a parameter the host knows and to an internal one. Both answer ok, but
    // only tone may report a start and an end; the counters of voices stay at 0.
    GestureListener toneGestures, voicesGestures;
    tone.addListener (&toneGestures);
    voices.addListener (&voicesGestures);
    rig.callOk ("juce_startPluginParameterGesture", R"(["tone"])");
    rig.callOk ("juce_endPluginParameterGesture", R"(["tone"])");
    rig.callOk ("juce_startPluginParameterGesture", R"(["voices"])");
    rig.callOk ("juce_endPluginParameterGesture", R"(["voices"])");
    tone.removeListener (&toneGestures);
    voices.removeListener (&voicesGestures);

    EXPECT_EQ (toneGestures.started, 1);
    EXPECT_EQ (toneGestures.ended, 1);
    EXPECT_EQ (voicesGestures.started, 0);
    EXPECT_EQ (voicesGestures.ended, 0);
}

TEST (ParameterAttachment, AConfigWithoutTextConversionAnswersAnError)
{
    // Loads the config as usual and then takes both conversion functions away, so the range still
    // works and only the way to and from text is absent.
    struct NoTextLoader : palvex::ParameterLoader
    {
        palvex::ParameterConfig loadConfig (const juce::String& name, YAML::Node node,
                                            palvex::ParameterHost& host) const override
        {
            auto config = ParameterLoader::loadConfig (name, node, host);
            config.textToValueFunction = nullptr;
            config.displayFunction = nullptr;
            return config;
        }
    };

    testing_support::TempHome home;
    auto connection = std::make_unique<testing_support::RecordingConnection>();
    // Taken before the pointer is moved into the processor. Moving the pointer does not move the
    // object, so the reference holds for as long as the processor keeps its connection.
    auto& recording = *connection;
    // Declared before the processor and so destroyed after it, which keeps the loader alive for
    // the processor's whole life.
    const NoTextLoader loader;
    testing_support::TestConnectedProcessor processor (
        std::move (connection), "tone: {name: tone, range: {min: -12, max: 12, step: 1}}", loader);

    EXPECT_EQ (recording.call ("juce_setDisplayValue", R"(["tone", "3"])")["status"].getString(),
               "error");
    // The failed call must not have stored the 3 it was given.
    EXPECT_EQ (processor.getParameter ("tone")->getUserValue(), 0.0f);

    // Without a display function the current value shows as text, whatever was asked.
    processor.getParameter ("tone")->setValueAndNotifyHost (0.75f);
    // The current 0.75 is -12 + 0.75 * 24 = 6, while the 0 asked for would have been -12.
    EXPECT_EQ (
        choc::json::toString (recording.call ("juce_getDisplayValue", R"(["tone", 0])")["data"]),
        R"({"value": "6.0", "suffix": ""})");
}

//==============================================================================
TEST (ParameterAttachment, ASwitchedConfigSendsTheNewIndexWithTheOldValueThenTheNewValue)
{
    ConnectedProcessorRig rig;
    auto& mode = *rig.processor->getParameter ("mode");
    mode.setValueAndNotifyHost (1.0f); // "hard"
    // Waits until the page has been told of the 1.0 and takes that call out of the record, so the
    // calls collected after the switch belong to the switch alone.
    ASSERT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return ! rig.takeCallTexts().empty(); }));

    rig.callOk ("juce_setConfig", R"(["mode", 1])");
    // Each look empties the record, so what was seen is kept in the lambda between looks; the two
    // calls may arrive in different rounds. The checks run once, as soon as both are there.
    ASSERT_TRUE (testing_support::pumpMessagesUntil (
        [&, seen = std::vector<std::string>()]() mutable
        {
            for (const auto& t : rig.takeCallTexts())
                seen.push_back (t);
            if (seen.size() < 2)
                return false;
            // The first call already carries index 1 but still the old value01 of 1.0. The value
            // under the new config, 0.25, follows in a call of its own, and a page has to cope
            // with that order.
            EXPECT_EQ (
                seen[0],
                R"(window.ui.onParameterConfigChanged({"uid": "mode", "name": "mode", )"
                R"("value01": 1.0, "defaultVal01": 0.125, "locked": false, "configIndex": 1, )"
                R"("modTargetID": "param-mode", "jitter": 0.0, "configs": [{"name": "pick", )"
                R"("choices": ["soft", "hard"]}, {"name": "level", "choices": []}]});)");
            EXPECT_EQ (seen[1], R"(window.ui.updateParameterState("mode",0.25);)");
            EXPECT_EQ (seen.size(), 2u);
            return true;
        }));

    // The index already active: nothing.
    rig.callOk ("juce_setConfig", R"(["mode", 1])");
    // A call that should not come cannot be waited for, so this pumps for more than two timer
    // intervals of 33 ms before looking.
    testing_support::pumpMessagesFor (80);
    EXPECT_TRUE (rig.takeCallTexts().empty());
}

TEST (ParameterAttachment, APresetQueuedForTheAudioThreadSendsWhatOneLoadedAtOnceSends)
{
    // Loads the same edited preset in a new rig, either at once or through the audio thread, and
    // returns the page calls, so that the two ways can be compared text by text.
    const auto pageCallsOfLoading = [] (bool onAudioThread)
    {
        ConnectedProcessorRig rig;
        auto preset = rig.processor->createPreset ("P", false);
        // Moves mode to its other config inside the preset, so that loading has to switch the
        // config and not just the value.
        for (auto& state : preset.paramStates)
            if (state.uid == "mode")
            {
                state.config = "level";
                state.value = 3.0f;
            }
        // The old value is set after the preset was made, so it is not part of it. No messages are
        // pumped from here on, so no timer can add its own update to the calls returned.
        rig.processor->getParameter ("mode")->setValueAndNotifyHost (1.0f);
        rig.takeCallTexts();

        if (onAudioThread)
        {
            // Queueing alone does not load: the preset waits until a block is processed.
            rig.processor->queuePreset (preset, true);
            rig.processor->runBlockOnAudioThread();
        }
        else
        {
            rig.processor->queuePreset (preset, false);
        }
        // Only the events the load sends at once, before any parameter timer ticks.
        return rig.takeCallTexts();
    };

    const auto atOnce = pageCallsOfLoading (false);
    const auto queued = pageCallsOfLoading (true);
    ASSERT_EQ (atOnce.size(), 2u);
    EXPECT_TRUE (atOnce[0].rfind ("window.ui.onParameterConfigChanged({\"uid\": \"mode\"", 0) == 0)
        << atOnce[0];
    // As with a switch by the page, the record pairs the new index with the value from before the
    // load, and the config's call precedes presetChanged.
    EXPECT_NE (atOnce[0].find ("\"value01\": 1.0,"), std::string::npos) << atOnce[0];
    EXPECT_NE (atOnce[0].find ("\"configIndex\": 1,"), std::string::npos) << atOnce[0];
    EXPECT_EQ (atOnce[1], "window.ui.presetChanged();");
    EXPECT_EQ (queued, atOnce);
}

TEST (ParameterAttachment, AnAudioThreadWriterGivesAtMostOneUpdatePerTick)
{
    ConnectedProcessorRig rig;
    auto& gain = *rig.processor->getParameter ("gain");
    // Shared by the writer and the test's thread, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};

    std::thread writer (
        [&]
        {
            // Writes 0.00 to 0.99 in turn, about one a millisecond, so many writes fall between
            // two ticks of the timer.
            for (int i = 0; ! stop.load(); ++i)
            {
                gain.setValue ((float)(i % 100) / 100.0f);
                writes.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            // No value of the loop equals 0.375, as those are whole hundredths, so seeing it last
            // proves that the final write reached the page.
            gain.setValue (0.375f);
        });

    std::vector<std::string> updates;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    testing_support::pumpMessagesFor (500);
    stop.store (true);
    // Joining first makes sure the final value is stored before the last pumping, which gives the
    // timer time to send it.
    writer.join();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    testing_support::pumpMessagesFor (100);

    for (const auto& c : rig.connection().takeEvaluatedCalls())
        if (c.functionName == "window.ui.updateParameterState")
        {
            EXPECT_EQ (c.arguments[0].getString(), "gain");
            updates.push_back (c.text);
        }

    EXPECT_GT (writes.load(), 100);
    EXPECT_GE (updates.size(), 2u);
    // One tick of the parameter's timer at most every 33 ms, and one after the writer stopped.
    EXPECT_LE ((double)updates.size(), elapsedMs / palvex::Parameter::timerIntervalMs + 4);
    // The checks above do not stop the test, and back() on an empty vector would be undefined.
    ASSERT_FALSE (updates.empty());
    EXPECT_EQ (updates.back(), "window.ui.updateParameterState(\"gain\",0.375);");
}
} // namespace
