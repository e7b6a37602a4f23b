/*
 * Exercises the web processor through the functions it binds for the page, using a rig in which a
 * recording page takes the place of a browser. Page values saved by the page live in the
 * processor's UI data store, travel inside presets and plugin state, and are announced to the page
 * again on loading. A preset loaded directly replaces the store at once; a queued one applies its
 * parameters in the audio block and its page values later on the message thread, so those tests
 * must pump messages. The last test covers how window sizes sent by a page are read.
 */
#include "framework/webui/BinaryDataAssetServer.h"
#include "framework/webui/ChocBrowserComponent.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WebProcessorRig.h"

#include "BinaryData.h"
#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using testing_support::RecordingConnection;
using testing_support::WebProcessorRig;
namespace value = choc::value;

namespace
{
// Supplies the embedded resources' lookup functions, so the fixture can hold a server as a plain
// member.
struct EmbeddedServer : palvex::BinaryDataAssetServer
{
    EmbeddedServer()
        : BinaryDataAssetServer (BinaryData::getNamedResource,
                                 BinaryData::getNamedResourceOriginalFilename)
    {
    }
};

// The rig is built with a reference to the server. Members are constructed in order of declaration
// and destroyed in reverse, so the server must stay declared first.
struct WebProcessorTest : ::testing::Test
{
    EmbeddedServer server;
    WebProcessorRig rig{server};

    float gain() const { return rig.processor->getParameter ("gain")->getUserValue(); }

    /** A preset of the current settings whose data holds the given members (JSON text). */
    Preset presetWithData (const std::string& dataJson, bool dawState = false)
    {
        auto preset = rig.processor->createPreset ("P", dawState);
        // Replaces the data as a whole, so the uiData that createPreset put there is gone and a
        // test sees only the members it wrote.
        preset.data = value::Value (choc::json::parse (dataJson));
        return preset;
    }

    // Returns the arguments of each value update as JSON, such as ["a", "1"]. It takes the page's
    // whole record, so calls of other names are dropped and the next use sees only newer updates.
    std::vector<std::string> valueUpdates()
    {
        std::vector<std::string> updates;
        for (const auto& call : rig.page().takeEvaluatedCalls())
            if (call.functionName == "window.ui.processorValueUpdated")
                updates.push_back (choc::json::toString (call.arguments));
        return updates;
    }
};

struct Listener : palvex::WebUIConnection::Listener
{
    std::vector<juce::String> requested;
    void fileOpenerRequested (const juce::String& patterns) override
    {
        requested.push_back (patterns);
    }
};
} // namespace

TEST (WebProcessorConstruction, RefusesAConnectionWithoutWebViews)
{
    testing_support::TempHome home;
    // std::bad_cast is what a dynamic_cast to a reference throws when the object is of another
    // type.
    EXPECT_THROW (testing_support::TestWebProcessor (std::make_unique<RecordingConnection>()),
                  std::bad_cast);
}

TEST_F (WebProcessorTest, RegistersTheDeviceThenTheWindowAttachmentAfterTheStandardSix)
{
    const auto names = rig.page().getBoundNames();
    const auto position = [&] (const std::string& name)
    { return std::find (names.begin(), names.end(), name) - names.begin(); };

    // A name that is not bound gets position names.size(), so this proves it was found before the
    // order is compared.
    ASSERT_LT (position ("juce_requestFileChooser"), (long)names.size());
    EXPECT_EQ (names.back(), "juce_requestFileChooser");
    EXPECT_EQ (names[names.size() - 2], "juce_getDefaultWindowSize");
    // The devices' version texts replace the plugin information's.
    EXPECT_LT (position ("juce_getModMatrix"), position ("juce_showStandaloneAudioSettings"));
    EXPECT_LT (position ("juce_showStandaloneAudioSettings"),
               position ("juce_getDefaultWindowSize"));
}

TEST_F (WebProcessorTest, TheDefaultWindowSizeIsTheProcessorsNotTheEditors)
{
    // The function takes no notice of its arguments: the answer is the processor's size, not 1 by
    // 2.
    EXPECT_EQ (choc::json::toString (rig.page().callOk ("juce_getDefaultWindowSize", "[1, 2]")),
               R"({"width": 400, "height": 300})");

    // The size changes after the function was bound, so it has to be read anew at each call.
    rig.processor->useProductSizes();
    EXPECT_EQ (choc::json::toString (rig.page().callOk ("juce_getDefaultWindowSize")),
               R"({"width": 800, "height": 646})");
}

TEST_F (WebProcessorTest, AFileChooserRequestReachesEveryEditorWithItsPattern)
{
    EXPECT_TRUE (rig.page().callOk ("juce_requestFileChooser", R"(["*.scl"])").isVoid())
        << "nobody listening: nothing happens";

    Listener first, second;
    rig.connection().getListeners().add (&first);
    rig.connection().getListeners().add (&second);
    EXPECT_TRUE (rig.page().callOk ("juce_requestFileChooser", R"(["*.scl;*.kbm"])").isVoid());
    EXPECT_EQ (first.requested, (std::vector<juce::String>{"*.scl;*.kbm"}));
    EXPECT_EQ (second.requested, (std::vector<juce::String>{"*.scl;*.kbm"}));

    // The argument is read and checked before the listeners are told, so neither of these requests
    // reaches them.
    EXPECT_EQ (rig.page().callError ("juce_requestFileChooser"), "Index out of range");
    EXPECT_EQ (rig.page().callError ("juce_requestFileChooser", "[3]"), "Value is not a string");
    EXPECT_EQ (first.requested.size(), 1u) << "a bad request tells no one";

    // The listeners are locals that end before the rig does, so they must be taken off the list
    // here or it would keep pointers to dead objects.
    rig.connection().getListeners().remove (&first);
    rig.connection().getListeners().remove (&second);
}

TEST_F (WebProcessorTest, PresetsCarryThePageValuesAsUIData)
{
    // Even without values a preset has the uiData member, so a preset from an empty store differs
    // from one that says nothing about page values.
    auto empty = rig.processor->createPreset ("Empty", false);
    ASSERT_TRUE (empty.data.hasObjectMember ("uiData"));
    EXPECT_EQ (empty.data["uiData"].getObjectTypeName(), "UIData");
    EXPECT_EQ (empty.data["uiData"].size(), 0u);

    // The third argument marks the value for user presets: zoom is marked, Tab is not.
    rig.page().callOk ("juce_saveInProcessor", R"(["zoom", "{\"x\": 2}", true])");
    rig.page().callOk ("juce_saveInProcessor", R"(["Tab", "keys", false])");

    EXPECT_EQ (choc::json::toString (rig.processor->createPreset ("User", false).data["uiData"]),
               R"({"zoom": {"value": "{\"x\": 2}"}})")
        << "a user preset keeps only what the page marked for presets";
    // Keys come in character order, where capitals precede small letters, so Tab stands before
    // zoom although it was saved later.
    EXPECT_EQ (choc::json::toString (rig.processor->createPreset ("Host", true).data["uiData"]),
               R"({"Tab": {"value": "keys"}, "zoom": {"value": "{\"x\": 2}"}})");

    // The plugin state is a DAW preset: every value survives saving and restoring.
    juce::MemoryBlock state;
    rig.processor->getStateInformation (state);
    // A second processor starts without these values, so what it holds afterwards can only come
    // from the state.
    WebProcessorRig other (server);
    other.processor->setStateInformation (state.getData(), (int)state.getSize());
    EXPECT_EQ (other.processor->getUIData().get ("Tab"), "keys");
    EXPECT_EQ (other.processor->getUIData().get ("zoom"), "{\"x\": 2}");
}

TEST_F (WebProcessorTest, LoadingPrefersUIDataAndTellsThePageEveryValue)
{
    rig.page().callOk ("juce_saveInProcessor", R"(["old", "1", true])");
    rig.page().takeEvaluatedCalls();

    struct Case
    {
        const char* data;
        bool dawState;
        const char* expectedEntries; // key=value:flag
        std::vector<std::string> expectedUpdates;
    };
    // The cases run on one processor, and each starts from what the one before left. First, uiData
    // wins over webviewData, and both a bare text and an object with a value are accepted. Second,
    // webviewData is used when uiData is absent, and a DAW preset leaves the flag at 0. Third,
    // with neither member, w stays and is announced again. Fourth, an empty array empties the
    // store.
    const Case cases[] = {
        {R"({"uiData": {"b": {"value": "2"}, "a": "1"}, "webviewData": {"w": "x"}})",
         false,
         "a=1:1 b=2:1",
         {R"(["a", "1"])", R"(["b", "2"])"}},
        {R"({"webviewData": {"w": {"value": "x"}}})", true, "w=x:0", {R"(["w", "x"])"}},
        {R"({"other": 1})", false, "w=x:0", {R"(["w", "x"])"}},
        {R"({"uiData": []})", false, "", {}},
    };

    for (const auto& c : cases)
    {
        rig.processor->loadPreset (presetWithData (c.data, c.dawState));

        std::string entries;
        // Writes entries as key=value:flag with spaces between, so the first case reads a=1:1
        // b=2:1.
        for (const auto& [key, entry] : rig.processor->getUIData().getEntries())
            entries += (entries.empty() ? "" : " ") + key + "=" + entry.value + ":" +
                       (entry.saveInPreset ? "1" : "0");
        EXPECT_EQ (entries, c.expectedEntries) << c.data;
        EXPECT_EQ (valueUpdates(), c.expectedUpdates) << c.data;
    }
}

TEST_F (WebProcessorTest, DataThatIsNoObjectFailsAfterTheParametersAreApplied)
{
    rig.page().callOk ("juce_saveInProcessor", R"(["kept", "yes", false])");
    auto preset = presetWithData ("[1, 2]");
    for (auto& state : preset.paramStates)
        if (state.uid == "gain")
            state.value = -6.0f;

    try
    {
        rig.processor->loadPreset (preset);
        FAIL() << "data that is not an object must throw";
    }
    catch (const value::Error& e)
    {
        EXPECT_STREQ (e.what(), "This type is not an object");
    }
    // The parameters are applied before the data is read, so the new gain stays although the load
    // threw, while the stored page values are untouched.
    EXPECT_FLOAT_EQ (gain(), -6.0f);
    EXPECT_EQ (rig.processor->getUIData().get ("kept"), "yes");

    EXPECT_THROW (rig.processor->loadPreset (presetWithData (R"({"uiData": 5})")), value::Error);
    EXPECT_EQ (rig.processor->getUIData().get ("kept"), "yes") << "a failed read keeps the store";
}

TEST_F (WebProcessorTest, AQueuedPresetsPageValuesArriveOnTheMessageThread)
{
    auto preset = presetWithData (R"({"uiData": {"q": "queued"}})");
    for (auto& state : preset.paramStates)
        if (state.uid == "gain")
            state.value = -12.0f;

    rig.processor->queuePreset (preset, true);
    // No messages are pumped between this block and the two checks below, so they see the state
    // after the audio thread's part alone.
    rig.processor->runBlockOnAudioThread();
    EXPECT_FLOAT_EQ (gain(), -12.0f) << "the parameters apply in the block";
    EXPECT_FALSE (rig.processor->getUIData().get ("q")) << "the store is the message thread's";

    ASSERT_TRUE (testing_support::pumpMessagesUntil (
        [&] { return rig.processor->getUIData().get ("q").has_value(); }));
    // The preset was not a DAW preset, so its values are marked to be saved in presets again.
    EXPECT_EQ (rig.processor->getUIData().getEntries().at ("q").saveInPreset, true);
    EXPECT_EQ (valueUpdates(), (std::vector<std::string>{R"(["q", "queued"])"}));
}

TEST_F (WebProcessorTest, AQueuedPresetWithBadPageDataIsToldOnStderrAndChangesNoValue)
{
    rig.page().callOk ("juce_saveInProcessor", R"(["kept", "yes", false])");
    rig.page().takeEvaluatedCalls();

    // One case has data that is no object at all, the other an object whose uiData is a number.
    for (const auto* data : {"\"text\"", R"({"uiData": 7})"})
    {
        testing::internal::CaptureStderr();
        rig.processor->queuePreset (presetWithData (data), true);
        rig.processor->runBlockOnAudioThread();
        // A failed load changes nothing that could be waited for, so messages are pumped for a
        // fixed time of four delivery intervals before stderr is read.
        testing_support::pumpMessagesFor (4 * palvex::WebUIConnection::deliveryIntervalMs);
        const auto told = testing::internal::GetCapturedStderr();

        EXPECT_NE (told.find ("This type is not an object"), std::string::npos)
            << data << ": " << told;
        EXPECT_EQ (rig.processor->getUIData().get ("kept"), "yes") << data;
        EXPECT_TRUE (valueUpdates().empty()) << data;
    }
}

TEST_F (WebProcessorTest, QueuedPresetsOnTheAudioThreadRaceNoPageWrites)
{
    // Run under ThreadSanitizer: the audio thread takes presets while the page writes values.
    std::atomic<bool> stop{false};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                rig.processor->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    // Page writes and queued presets alternate on this thread while the audio thread takes presets
    // about every 200 microseconds. Messages are pumped at each twentieth round, ten times in all,
    // so values handed over also reach the store in between.
    for (int i = 0; i < 200; ++i)
    {
        rig.page().callOk ("juce_saveInProcessor",
                           "[\"page\", \"" + std::to_string (i) + "\", true]");
        rig.processor->queuePreset (
            presetWithData ("{\"uiData\": {\"preset\": \"" + std::to_string (i) + "\"}}"), true);
        if (i % 20 == 0)
            testing_support::pumpMessagesFor (20);
    }
    testing_support::pumpMessagesFor (50);
    stop.store (true);
    audio.join();
    // The last blocks may have handed over values after the previous pumping, so once the audio
    // thread has ended, messages run once more.
    testing_support::pumpMessagesFor (50);

    const auto entries = rig.processor->getUIData().getEntries();
    // Which key is left depends on timing: a preset arriving replaces the store and removes page,
    // and a later write brings page back. One of them must be there.
    EXPECT_TRUE (entries.count ("preset") == 1 || entries.count ("page") == 1);
}

TEST (EditorWindowSides, ReadLenientlyWithFallbacksAndLimits)
{
    struct Case
    {
        const char* arguments;
        int width, height;
    };
    // Numbers lose their fraction, numeric text is parsed, and true counts as 1. Text that is no
    // number, null and values beyond the range of an int give the fallback, so 1e12 becomes 500
    // and -1e12 becomes 400. Values within that range are held between 1 and 16384: 20000 becomes
    // 16384, and -3 becomes 1.
    const Case cases[] = {
        {"[640, 480]", 640, 480},
        {"[640.9, 480.2]", 640, 480},
        {R"(["700", "x"])", 700, 400},
        {R"([true, null])", 1, 400},
        {"[1e12, -1e12]", 500, 400},
        {"[9223372036854775807, 300]", 500, 300},
        {R"(["Infinity", "NaN"])", 500, 400},
        {"[0, -3]", 1, 1},
        {"[20000, 16385]", 16384, 16384},
        {"[-0.5, 1.999]", 1, 1},
    };
    for (const auto& c : cases)
    {
        const auto arguments = value::Value (choc::json::parse (c.arguments));
        EXPECT_EQ (palvex::ChocBrowserComponent::readWindowSide (arguments, 0, 500), c.width)
            << c.arguments;
        EXPECT_EQ (palvex::ChocBrowserComponent::readWindowSide (arguments, 1, 400), c.height)
            << c.arguments;
    }

    const auto one = value::Value (choc::json::parse ("[640]"));
    // The fallback is for values that cannot be used; an argument that is absent altogether
    // throws.
    EXPECT_THROW (palvex::ChocBrowserComponent::readWindowSide (one, 1, 400), value::Error);
}
