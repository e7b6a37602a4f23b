// Counts allocations on the audio thread, to show that what the attachments do there, and the
// page events that start there, allocate nothing. A program of its own, since it replaces
// global operator new.
#include "tests/framework/core/TestProcessor.h"
#include "tests/support/ConnectedProcessorRig.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/allocation/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
using testing_support::AllocationCounts;
using testing_support::ConnectedProcessorRig;
using testing_support::countAllocations;
using testing_support::countAllocationsOnNewThread;

/** A preset of the processor's parameters with every multi-config parameter switched to
    its second config, and one connection. */
Preset switchingPreset (palvex::Processor& processor)
{
    auto preset = processor.createPreset ("Switch", false);
    for (auto& state : preset.paramStates)
        if (const auto* parameter = processor.getParameter (juce::String (state.uid));
            parameter != nullptr && parameter->configs.size() > 1)
            state.config = parameter->configs[1].name;
    preset.modMatrix.entries = {{"lfo", "param-tone", 0.5f, 1.0f, 2.0f, false}};
    return preset;
}

AllocationCounts blockOnNewThread (palvex::Processor& processor)
{
    AllocationCounts counts;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            counts = countAllocations ([&] { processor.processBlock (buffer, midi); });
        });
    audio.join();
    return counts;
}

AllocationCounts takeQueuedPresetOnAudioThread (palvex::Processor& processor)
{
    processor.queuePreset (switchingPreset (processor), true);
    return blockOnNewThread (processor);
}
} // namespace

TEST (AttachmentsOnTheAudioThread, AConfigSwitchAndItsPageEventAllocateNothing)
{
    ConnectedProcessorRig rig;
    auto& mode = *rig.processor->getParameter ("mode");
    const auto counts = countAllocationsOnNewThread ([&] { mode.setConfig (1); });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);

    const auto sent = rig.takeCallTexts();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].rfind ("window.ui.onParameterConfigChanged({\"uid\": \"mode\"", 0), 0u)
        << sent[0];
    EXPECT_NE (sent[0].find ("\"configIndex\": 1,"), std::string::npos) << sent[0];
}

TEST (AttachmentsOnTheAudioThread, PresetAndRecentVoiceEventsAllocateNothing)
{
    ConnectedProcessorRig rig;
    auto preset = rig.processor->createPreset ("P", false);
    palvex::ModMatrixAttachment matrixAttachment (rig.connection(), rig.processor->getModMatrix());
    palvex::ModMatrix::Listener& matrixListener = matrixAttachment;

    const auto counts = countAllocationsOnNewThread (
        [&]
        {
            rig.processor->presetListeners.call ([&] (auto& l) { l.OnPresetChange (preset); });
            matrixListener.OnRecentVoiceUpdated (3);
        });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (rig.takeCallTexts(),
               (std::vector<std::string>{"window.ui.presetChanged();",
                                         "window.ui.onRecentVoiceUpdated(3);"}));
}

TEST (AttachmentsOnTheAudioThread, AQueuedPresetCostsWhatItCostsWithoutThePage)
{
    testing_support::TempHome home;
    testing_support::TestProcessor plain (testing_support::rigDeclarations);
    plain.prepareToPlay (48000.0, 64);
    plain.getModMatrix().registerSource ("lfo", "LFO");

    auto recording = std::make_unique<testing_support::RecordingConnection>();
    auto& connection = *recording;
    testing_support::TestConnectedProcessor connected (std::move (recording),
                                                       testing_support::rigDeclarations);
    connected.prepareToPlay (48000.0, 64);
    connected.getModMatrix().registerSource ("lfo", "LFO");

    // Loading a preset on the audio thread costs the framework what it costs; the page
    // events it starts (config switches, presetChanged) and the matrix's hook add nothing.
    const auto withoutPage = takeQueuedPresetOnAudioThread (plain);
    const auto withPage = takeQueuedPresetOnAudioThread (connected);
    EXPECT_EQ (withPage.allocations, withoutPage.allocations);
    EXPECT_EQ (withPage.frees, withoutPage.frees);

    std::vector<std::string> sent;
    for (const auto& c : connection.takeEvaluatedCalls())
        sent.push_back (c.functionName);
    EXPECT_EQ (sent, (std::vector<std::string>{"window.ui.onParameterConfigChanged",
                                               "window.ui.presetChanged"}));
}

TEST (AttachmentsOnTheAudioThread, BlocksWithMatrixEditsBetweenThemAllocateNothing)
{
    ConnectedProcessorRig rig;
    auto& matrix = rig.processor->getModMatrix();
    matrix.registerSource ("lfo", "LFO");

    AllocationCounts total;
    for (int i = 0; i < 300; ++i)
    {
        // Edits and ticks on the message thread, not counted; some blocks run while no tick
        // comes, as when the message thread stalls.
        if (i % 3 == 0)
            rig.callOk ("juce_updateModulation",
                        "[\"lfo\", \"param-tone\", " + std::to_string (i / 300.0) + "]");
        if (i % 50 == 0)
            testing_support::pumpMessagesFor (40);

        const auto counts = blockOnNewThread (*rig.processor);
        total.allocations += counts.allocations;
        total.frees += counts.frees;
    }
    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.frees, 0);

    testing_support::pumpMessagesFor (100);
    EXPECT_EQ (choc::json::toString (rig.callOk ("juce_getModMatrix")),
               choc::json::toString (matrix.getSerializedMatrix().getState()));
}
