/*
 * Checks how a processor's parameter settings and modulation matrix travel into presets and back.
 * createPreset captures the current state, and the tests then change the parameters and load a
 * preset to see what returns. Loading happens at once through loadPreset or queuePreset with
 * false; queuePreset with true leaves the preset waiting until a block runs on the audio thread.
 * The tests share a fixture that holds one processor and a recorder of the listener calls, which
 * shows how often a load took place and on which thread.
 */
#include "tests/framework/core/TestProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
using palvex::Parameter;
using ParamState = Parameter::ParamState;
using testing_support::TestProcessor;

// Adds a parameter marked internal to the shared declarations. The tests expect it in user presets
// and host states alike, so the mark does not keep it out.
const juce::String declarations = juce::String (testing_support::configDeclarations) +
                                  "voices:\n"
                                  "  name: voices\n"
                                  "  internal: true\n"
                                  "  range: {min: 1, max: 128, step: 1}\n"
                                  "  default: 64\n";

// Notes every notification in two vectors that grow together, so the same index in both describes
// the same load. The calls arrive on whichever thread loads the preset, so a test reads the
// vectors only after the load or block has returned.
struct PresetRecorder : palvex::Processor::PresetListener
{
    void OnPresetChange (Preset& preset) override
    {
        names.push_back (preset.name);
        onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
    }

    std::vector<std::string> names;
    std::vector<bool> onMessageThread;
};

// Member order matters: the references to tone, time and bypass are bound from the processor, so
// it has to be constructed before them. The recorder is destroyed before the processor, which is
// why the destructor body unregisters it while both still exist.
struct ProcessorPresets : ::testing::Test
{
    testing_support::TempHome home;
    juce::SharedResourcePointer<Resources> resources;
    TestProcessor processor{declarations};
    PresetRecorder recorder;
    Parameter& tone = *processor.getParameter ("tone");
    Parameter& time = *processor.getParameter ("time");
    Parameter& bypass = *processor.getParameter ("bypass");

    ProcessorPresets() { processor.presetListeners.add (&recorder); }
    ~ProcessorPresets() override { processor.presetListeners.remove (&recorder); }

    // Builds a preset by hand, so a test can include entries that createPreset would not produce,
    // such as unknown parameters or configs. The matrix stays empty unless the test fills it.
    // dawState marks the preset as the host's state, which overrides locks.
    Preset presetWith (std::vector<ParamState> states, const std::string& name = "P",
                       bool dawState = false)
    {
        Preset preset (dawState);
        preset.name = name;
        preset.paramStates = std::move (states);
        return preset;
    }

    void runBlockOnAudioThread()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 64);
        processor.runBlockOnAudioThread();
    }
};

//==============================================================================
TEST_F (ProcessorPresets, UserPresetsLeaveOutBypassAndLocks)
{
    // Gives tone a value, a lock and jitter, so the two presets below can differ in the lock alone
    // for this parameter.
    tone.setUserValueAsUserAction (3.0f);
    tone.setLocked (true);
    tone.setJitter (0.25f);
    time.setConfig (1);
    time.setUserValueAsUserAction (0.5f);
    bypass.setUserValueAsUserAction (1.0f);

    const auto user = processor.createPreset ("Bright", false);
    EXPECT_EQ (user.name, "Bright");
    EXPECT_FALSE (user.dawState);
    // The value and jitter of tone are kept but its lock is stored as false, and bypass has no
    // entry. The vectors are compared in order, so the sequence of the entries is checked too.
    // Config 1 of time is stored by its name, beats.
    EXPECT_EQ (user.paramStates,
               (std::vector<ParamState>{{"tone", 3.0f, "default", 0.25f, false},
                                        {"time", 0.5f, "beats", 0.0f, false},
                                        {"voices", 64.0f, "default", 0.0f, false}}));

    const auto daw = processor.createPreset ("init", true);
    EXPECT_TRUE (daw.dawState);
    // The host's state has to restore everything, so bypass comes back as an entry and the lock on
    // tone is stored as true.
    EXPECT_EQ (daw.paramStates,
               (std::vector<ParamState>{{"bypass", 1.0f, "default", 0.0f, false},
                                        {"tone", 3.0f, "default", 0.25f, true},
                                        {"time", 0.5f, "beats", 0.0f, false},
                                        {"voices", 64.0f, "default", 0.0f, false}}));
}

TEST_F (ProcessorPresets, PresetsCarryTheMatrix)
{
    SerializedMatrix matrix;
    matrix.entries = {{"lfo1", "param-tone", 0.5f, 10.0f, 20.0f, true}};
    processor.getModMatrix().loadSerializedMatrix (matrix);
    EXPECT_EQ (processor.createPreset ("M", false).modMatrix.entries, matrix.entries);

    // Loading replaces every connection, unchecked.
    auto preset = presetWith ({});
    preset.modMatrix.entries = {{"env", "param-nothing", 1.0f, 0.0f, 0.0f, false},
                                {"env", "param-nothing", 0.5f, 0.0f, 0.0f, false}};
    processor.loadPreset (preset);
    // The lfo1 connection is gone. A target that matches no parameter is kept, but of two entries
    // with the same source and target only the first survives, so the amount is 1.0 and not 0.5.
    EXPECT_EQ (processor.getModMatrix().getSerializedMatrix().entries,
               (std::vector<SerializedMatrixEntry>{preset.modMatrix.entries[0]}));
}

//==============================================================================
TEST_F (ProcessorPresets, LoadingAppliesEveryEntryAndTellsTheListeners)
{
    // The unknown entry sits in the middle on purpose: voices must still reach 12, so an entry
    // without a parameter is skipped and does not end the load.
    processor.loadPreset (presetWith ({{"tone", 5.0f, "default", 0.1f, true},
                                       {"nothing", 1.0f, "default", 0.0f, false},
                                       {"voices", 12.0f, "default", 0.0f, false}},
                                      "Loaded"));

    EXPECT_EQ (tone.getUserValue(), 5.0f);
    EXPECT_EQ (tone.getJitter(), 0.1f);
    EXPECT_TRUE (tone.isLocked());
    EXPECT_EQ (processor.getParameter ("voices")->getUserValue(), 12.0f);
    EXPECT_EQ (recorder.names, (std::vector<std::string>{"Loaded"}));
    EXPECT_EQ (recorder.onMessageThread, (std::vector<bool>{true}));
}

TEST_F (ProcessorPresets, LockedParametersKeepTheirSettingsUnlessTheStateIsTheHosts)
{
    tone.setUserValueAsUserAction (2.0f);
    tone.setLocked (true);

    // The entry says unlocked, yet the existing lock wins: value, jitter and the lock itself all
    // stay as they were.
    processor.loadPreset (presetWith ({{"tone", 7.0f, "default", 0.3f, false}}));
    EXPECT_EQ (tone.getUserValue(), 2.0f);
    EXPECT_TRUE (tone.isLocked());
    EXPECT_EQ (tone.getJitter(), 0.0f);

    // The same entry with dawState set applies in full, and its false flag also releases the lock.
    processor.loadPreset (presetWith ({{"tone", 7.0f, "default", 0.3f, false}}, "daw", true));
    EXPECT_EQ (tone.getUserValue(), 7.0f);
    EXPECT_FALSE (tone.isLocked());
    EXPECT_EQ (tone.getJitter(), 0.3f);
}

TEST_F (ProcessorPresets, ConfigsAreRestoredByNameWithTheValueInTheirUnits)
{
    // Starts in beats so that the load has to switch the config before it sets the value.
    time.setConfig (time.findConfig ("beats"));
    time.setUserValueAsUserAction (0.25f);

    // 7 seconds does not fit the beats range; it is set once seconds is active again.
    processor.loadPreset (presetWith ({{"time", 7.0f, "seconds", 0.0f, false}}));
    EXPECT_EQ (time.getActiveConfig().name, "seconds");
    EXPECT_EQ (time.getUserValue(), 7.0f);

    // A config the parameter lacks: the value goes into the current config.
    processor.loadPreset (presetWith ({{"time", 3.0f, "minutes", 0.0f, false}}));
    EXPECT_EQ (time.getActiveConfig().name, "seconds");
    EXPECT_EQ (time.getUserValue(), 3.0f);
}

TEST_F (ProcessorPresets, UserPresetsKeepTheBypassState)
{
    bypass.setUserValueAsUserAction (1.0f);
    // Taken with bypass on and tone at 0. Bypass is on again at the load, so it must be left
    // alone, while tone going from 4 back to 0 proves that the preset was applied.
    const auto preset = processor.createPreset ("No bypass", false);
    bypass.setUserValueAsUserAction (0.0f);
    tone.setUserValueAsUserAction (4.0f);

    bypass.setUserValueAsUserAction (1.0f);
    processor.loadPreset (preset);
    EXPECT_EQ (bypass.getValue(), 1.0f);
    EXPECT_EQ (tone.getUserValue(), 0.0f);
}

//==============================================================================
TEST_F (ProcessorPresets, AFilePresetLoadedAtOnceBecomesTheLastLoaded)
{
    tone.setUserValueAsUserAction (6.0f);
    const auto saved = FileBackedPreset::save (processor.createPreset ("Six", false), "Keys");
    tone.setUserValueAsUserAction (0.0f);

    processor.loadPreset (saved); // a plain load leaves the last loaded preset alone
    EXPECT_FALSE (processor.getLastLoadedPreset().has_value());
    EXPECT_EQ (tone.getUserValue(), 6.0f);

    tone.setUserValueAsUserAction (0.0f);
    // With false the preset is applied before the call returns, so no block is needed.
    processor.queuePreset (saved, false);
    EXPECT_EQ (tone.getUserValue(), 6.0f);
    ASSERT_TRUE (processor.getLastLoadedPreset().has_value());
    EXPECT_EQ (processor.getLastLoadedPreset()->file, saved.file);
    // Both the plain load and the immediate one notify the listeners.
    EXPECT_EQ (recorder.names, (std::vector<std::string>{"Six", "Six"}));
}

TEST_F (ProcessorPresets, UnavailablePresetsAreNeitherLoadedNorQueued)
{
    auto preset = presetWith ({{"tone", 9.0f, "default", 0.0f, false}}, "Missing samples");
    preset.setAvailability ("needs its samples");
    const FileBackedPreset filePreset{preset, juce::File ("/nowhere/Missing.pvpreset")};

    // Tries the file preset at once, the file preset queued and the bare preset queued. The block
    // afterwards would load anything left waiting.
    processor.queuePreset (filePreset, false);
    processor.queuePreset (filePreset, true);
    processor.queuePreset (preset, true);
    runBlockOnAudioThread();

    EXPECT_EQ (tone.getUserValue(), 0.0f);
    EXPECT_FALSE (processor.getLastLoadedPreset().has_value());
    EXPECT_TRUE (recorder.names.empty());
}

TEST_F (ProcessorPresets, OfPresetsQueuedBeforeABlockOnlyTheLastIsLoaded)
{
    for (int i = 1; i <= 3; ++i)
    {
        // Tone and the matrix source both carry the number of the preset, so a mix of two presets
        // would show: tone at 3 has to come with lfo3.
        auto preset = presetWith ({{"tone", (float)i, "default", 0.0f, false}},
                                  "Queued " + std::to_string (i));
        preset.modMatrix.entries = {
            {"lfo" + std::to_string (i), "param-tone", 0.5f, 1.0f, 2.0f, false}};
        processor.queuePreset (preset, true);
    }
    EXPECT_EQ (tone.getUserValue(), 0.0f); // nothing happens before the block

    runBlockOnAudioThread();
    EXPECT_EQ (tone.getUserValue(), 3.0f);
    EXPECT_EQ (recorder.names, (std::vector<std::string>{"Queued 3"}));
    // False because the load, and with it the listener call, ran inside the block and not on the
    // message thread.
    EXPECT_EQ (recorder.onMessageThread, (std::vector<bool>{false}));
    EXPECT_EQ (
        processor.getModMatrix().getSerializedMatrix().entries,
        (std::vector<SerializedMatrixEntry>{{"lfo3", "param-tone", 0.5f, 1.0f, 2.0f, false}}));

    runBlockOnAudioThread(); // the slot is empty again
    EXPECT_EQ (recorder.names.size(), 1u);

    // The snapshot the audio thread swapped out is freed on the message thread.
    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [this] { return processor.getModMatrix().getNumSnapshotsAwaitingFree() == 0; }));
}

TEST_F (ProcessorPresets, AQueuedFilePresetBecomesTheLastLoadedAtOnce)
{
    tone.setUserValueAsUserAction (-4.0f);
    const auto saved = FileBackedPreset::save (processor.createPreset ("Low", false), "Keys");
    tone.setUserValueAsUserAction (0.0f);

    processor.queuePreset (saved, true);
    // The last loaded preset changes when the preset is queued, while tone stays at 0 until the
    // block applies it.
    ASSERT_TRUE (processor.getLastLoadedPreset().has_value());
    EXPECT_EQ (processor.getLastLoadedPreset()->preset.name, "Low");
    EXPECT_EQ (tone.getUserValue(), 0.0f);

    runBlockOnAudioThread();
    EXPECT_EQ (tone.getUserValue(), -4.0f);
}

TEST_F (ProcessorPresets, APresetStillPendingGoesWithTheProcessor)
{
    // A processor of its own on the heap, so it can be destroyed inside the test. No block runs,
    // so the queued preset is still waiting when the destructor has to release it.
    auto other = std::make_unique<TestProcessor> (declarations);
    other->queuePreset (presetWith ({{"tone", 1.0f, "default", 0.0f, false}}), true);
    other.reset(); // the sanitizer builds see a leak or a double free here
}
} // namespace
