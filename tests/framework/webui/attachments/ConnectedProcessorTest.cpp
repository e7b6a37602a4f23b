/*
 * Builds processors on a recording connection and checks how attachments are registered, run on
 * each block and torn down. A probe attachment writes its registration steps and its destruction
 * to a shared log, while its block callback notes the order of calls in an array. A derived
 * processor registers two such probes once its base has bound the standard functions, and a
 * logging connection adds its own events to the same log. Destructors still write to that log, so
 * it must be declared before the processor that is going to use it.
 */
#include "tests/support/ConnectedProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace
{
using testing_support::ConnectedProcessorRig;
using testing_support::RecordingConnection;
using testing_support::TempHome;
using testing_support::TestConnectedProcessor;

// What each standard attachment binds, in the order it binds it.
const std::vector<std::string> parameterFunctions{"juce_incrementPluginParameter",
                                                  "juce_updatePluginParameter",
                                                  "juce_setPluginParameterLocked",
                                                  "juce_startPluginParameterGesture",
                                                  "juce_endPluginParameterGesture",
                                                  "juce_getPluginParameters",
                                                  "juce_getUserValue",
                                                  "juce_getDisplayValue",
                                                  "juce_textToValue01",
                                                  "juce_setDisplayValue",
                                                  "juce_setConfig",
                                                  "juce_setParameterJitter"};
const std::vector<std::string> presetFunctions{
    "juce_getActivePreset",      "juce_getAvailablePresets",
    "juce_createPreset",         "juce_getCurrentSettingsAsPreset",
    "juce_loadPresetFromString", "juce_deletePreset",
    "juce_favoritePreset",       "juce_loadPreset",
    "juce_nextPreset",           "juce_prevPreset",
    "juce_revealPresetsFolder",  "juce_hasPresetBeenUpdated",
    "juce_setDefaultPreset",     "juce_clearDefaultPreset",
    "juce_getDefaultPreset",     "juce_revealPreset"};
const std::vector<std::string> pluginInfoFunctions{
    "juce_getCurrentVersion", "juce_getWrapperType", "juce_getPluginName",
    "juce_getIsDebug",        "juce_getPlatform",    "juce_getDebugVersionString",
    "juce_getCpuLoad",        "juce_getUUID",        "juce_getIsBeta",
    "juce_openURL",           "juce_getTimeOpened",  "juce_getProductSlug"};
const std::vector<std::string> fileFunctions{"juce_doesFileExist", "juce_doesFileHaveWriteAccess",
                                             "juce_revealPath"};
const std::vector<std::string> utilFunctions{"juce_compressString",
                                             "juce_decompressString",
                                             "juce_saveInProcessor",
                                             "juce_loadFromProcessor",
                                             "juce_saveInConfig",
                                             "juce_loadFromConfig",
                                             "juce_Log",
                                             "juce_copyToClipboard",
                                             "juce_getTextFromClipboard",
                                             "juce_setDefaultBPM",
                                             "juce_getDefaultBPM",
                                             "juce_emitSignal"};
const std::vector<std::string> matrixFunctions{"juce_updateModulation", "juce_removeModulation",
                                               "juce_getModMatrix", "juce_getSourceValues",
                                               "juce_getTargetValues"};

/** Records what is done to it into a shared log; its page function says how far
    registration had got when it was bound. */
struct ProbeAttachment : palvex::UIAttachment
{
    // The log is held by reference and written to until the destructor, so it has to outlive the
    // probe.
    ProbeAttachment (palvex::UIConnection& c, std::string probeName, std::vector<std::string>& l)
        : UIAttachment (c), name (std::move (probeName)), log (l)
    {
    }

    ~ProbeAttachment() override { log.push_back (name + " destroyed"); }

    void addListeners() override { log.push_back (name + " addListeners"); }

    void addBindings() override
    {
        log.push_back (name + " addBindings");
        connection.bind ("probe_" + name,
                         [] (const choc::value::ValueView&) { return choc::value::Value(); });
    }

    // Claims a slot with one atomic add and writes the id there, so the audio thread neither locks
    // nor allocates. Calls past the 64th are still counted, but their ids are dropped instead of
    // written beyond the array.
    void processCallback() noexcept override
    {
        // fetch_add gives the value before the add, so the first call writes slot 0 and the
        // twelfth slot 11.
        const auto at = next->fetch_add (1);
        if (at < (int)order->size())
            (*order)[(size_t)at] = id;
    }

    std::string name;
    std::vector<std::string>& log;
    // The probes get 1 and 2, so a 0 left in the order array means a slot that no call has
    // written.
    int id = 0;
    // Null until the owner sets it. Both pointers are used unchecked in processCallback, so they
    // must be set before the first block.
    std::atomic<int>* next = nullptr;
    std::array<int, 64>* order = nullptr;
};

/** A product's processor: two probes of its own, the first registered twice. */
class ProbedProcessor : public TestConnectedProcessor
{
  public:
    // The base takes the connection and is built before the members, so the probes ask for it with
    // getUIConnection(); by then c has been moved from.
    ProbedProcessor (std::unique_ptr<palvex::UIConnection> c, std::vector<std::string>& log)
        : TestConnectedProcessor (std::move (c), testing_support::rigDeclarations),
          first (getUIConnection(), "first", log), second (getUIConnection(), "second", log)
    {
        // Ids and pointers are set before registration, so a probe is complete by the time the
        // processor can call it.
        first.id = 1;
        second.id = 2;
        for (auto* probe : {&first, &second})
        {
            probe->next = &next;
            probe->order = &order;
        }
        addUIAttachment (first);
        addUIAttachment (second);
        // The second registration of the same object gives it a second place in the list, so one
        // block calls the ids 1, 2, 1.
        addUIAttachment (first);
    }

    // Members go in reverse order of declaration, which is why the teardown test expects "second
    // destroyed" before "first destroyed".
    ProbeAttachment first, second;
    std::atomic<int> next{0};
    std::array<int, 64> order{};
};

/** Says in the shared log which real-time kinds it drops and when it goes. */
class LoggingConnection : public RecordingConnection
{
  public:
    explicit LoggingConnection (std::vector<std::string>& l) : log (l) {}
    ~LoggingConnection() override { log.push_back ("connection destroyed"); }

    // Logs first, then hands the kind to the recording connection, so that its own bookkeeping
    // still happens.
    void removeRealtimeEventKind (int kind) override
    {
        log.push_back ("kind removed");
        RecordingConnection::removeRealtimeEventKind (kind);
    }

    std::vector<std::string>& log;
};
} // namespace

TEST (ConnectedProcessor, BindsTheStandardAttachmentsInRegistrationOrder)
{
    ConnectedProcessorRig rig;

    std::vector<std::string> expected;
    for (const auto* group : {&parameterFunctions, &presetFunctions, &pluginInfoFunctions,
                              &fileFunctions, &utilFunctions, &matrixFunctions})
        expected.insert (expected.end(), group->begin(), group->end());

    // Comparing the whole list also catches an extra name, a missing one or one bound twice.
    EXPECT_EQ (rig.connection().getBoundNames(), expected);
}

TEST (ConnectedProcessor, RegistersListenersBeforeBindingsAndCallsEveryAttachmentEachBlock)
{
    TempHome home;
    std::vector<std::string> log;
    auto connection = std::make_unique<RecordingConnection>();
    // Taken before the move; it stays valid as long as the processor keeps the connection.
    auto& recording = *connection;
    ProbedProcessor processor (std::move (connection), log);

    EXPECT_EQ (log, (std::vector<std::string>{"first addListeners", "first addBindings",
                                              "second addListeners", "second addBindings",
                                              "first addListeners", "first addBindings"}));

    // Registered twice: bound twice, after the standard six.
    const auto names = recording.getBoundNames();
    // Stops the test here if there are too few names, since end() - 3 would then point before the
    // start of the list.
    ASSERT_GE (names.size(), 3u);
    EXPECT_EQ (std::vector<std::string> (names.end() - 3, names.end()),
               (std::vector<std::string>{"probe_first", "probe_second", "probe_first"}));

    for (int block = 0; block < 4; ++block)
        processor.runBlockOnAudioThread();

    // Four blocks with three registrations each make 12 calls.
    EXPECT_EQ (processor.next.load(), 12);
    const std::array<int, 3> perBlock{1, 2, 1};
    // Slot i belongs to place i % 3 within its block: slot 5 is the last call of the second block,
    // so it must hold 1.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (processor.order[(size_t)i], perBlock[(size_t)(i % 3)]) << i;
}

TEST (ConnectedProcessor, TheConnectionGoesAfterEveryAttachment)
{
    TempHome home;
    std::vector<std::string> log;
    {
        // The inner scope ends the processor before the checks. Clearing the log first drops what
        // construction wrote, so only the teardown is left to compare.
        ProbedProcessor processor (std::make_unique<LoggingConnection> (log), log);
        log.clear();
    }

    // The product's probes first, then the parameter, preset and matrix attachments drop
    // their real-time kinds, and only then the connection goes.
    ASSERT_FALSE (log.empty());
    EXPECT_EQ (log.back(), "connection destroyed");
    EXPECT_EQ (std::count (log.begin(), log.end(), "kind removed"), 3);
    EXPECT_EQ (std::vector<std::string> (log.begin(), log.begin() + 2),
               (std::vector<std::string>{"second destroyed", "first destroyed"}));
}

TEST (ConnectedProcessor, ADeclarationErrorFailsConstructionCleanly)
{
    TempHome home;
    // The bracket of the range is never closed, so the text cannot be parsed. Which exception
    // comes out is left open here.
    EXPECT_ANY_THROW (TestConnectedProcessor (std::make_unique<RecordingConnection>(),
                                              "gain: {name: gain, range: [unclosed"));
    // With valid declarations, a null connection is by itself enough to make the constructor
    // throw.
    EXPECT_THROW (TestConnectedProcessor (nullptr, testing_support::rigDeclarations),
                  std::invalid_argument);
}
