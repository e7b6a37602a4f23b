// A preset queued for the audio thread carries the page's values to the message thread: the
// web processor adds no allocation to what loading a preset costs the framework there. A
// program of its own, since it replaces global operator new.
#include "framework/webui/BinaryDataAssetServer.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WebProcessorRig.h"
#include "tests/support/allocation/AllocationCounter.h"

#include "BinaryData.h"
#include "platform/choc/Json.h"

#include <gtest/gtest.h>

namespace
{
using testing_support::AllocationCounts;

// Queues the preset on the calling thread, then runs one block of 64 samples on a thread of its
// own and returns what that block allocated and freed. The buffers are made before counting
// starts, so only processBlock is measured. The join also makes it fine to read counts afterwards.
AllocationCounts takeQueuedPresetOnAudioThread (palvex::Processor& processor, const Preset& preset)
{
    processor.queuePreset (preset, true);
    AllocationCounts counts;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            counts =
                testing_support::countAllocations ([&] { processor.processBlock (buffer, midi); });
        });
    audio.join();
    return counts;
}
} // namespace

// Runs a preset of the same name through a processor with page values and one without, so the
// framework's own cost appears on both sides and only a difference matters.
TEST (WebProcessorOnTheAudioThread, AQueuedPresetsPageValuesCostTheBlockNothing)
{
    palvex::BinaryDataAssetServer server (BinaryData::getNamedResource,
                                          BinaryData::getNamedResourceOriginalFilename);
    testing_support::WebProcessorRig web (server);
    testing_support::ConnectedProcessorRig connected;

    for (const auto& [key, text] : {std::pair{"a", "1"}, std::pair{"b", "a longer text"}})
        web.processor->getUIData().set (key, text, true);
    auto withPageValues = web.processor->createPreset ("P", false);
    const auto withoutPageValues = connected.processor->createPreset ("P", false);
    // Without this check the comparison could pass merely because the preset carried no page
    // values.
    ASSERT_EQ (withPageValues.data["uiData"].size(), 2u);

    const auto costWithout =
        takeQueuedPresetOnAudioThread (*connected.processor, withoutPageValues);
    const auto costWith = takeQueuedPresetOnAudioThread (*web.processor, withPageValues);
    EXPECT_EQ (costWith.allocations, costWithout.allocations);
    EXPECT_LE (costWith.frees, costWithout.frees)
        << "the page values are freed on the message thread";

    // The store already holds "1" for this key, the same text as in the preset. Changing it first
    // means the wait below can only succeed once the preset's values have really arrived.
    web.processor->getUIData().set ("a", "changed", true);
    ASSERT_TRUE (testing_support::pumpMessagesUntil (
        [&] { return web.processor->getUIData().get ("a") == "1"; }))
        << "the preset's values replace the store on the message thread";
    EXPECT_EQ (web.processor->getUIData().get ("b"), "a longer text");
}
