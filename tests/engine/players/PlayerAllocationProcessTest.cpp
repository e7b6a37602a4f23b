// The players render on the audio thread: once prepared, starting, rendering and ending sounds
// must neither allocate nor free there. This program replaces the global allocation functions
// to count what happens.
#include "PlayerTestSupport.h"

#include "engine/players/RotatingSoundPlayer.h"
#include "engine/players/Voice.h"

#include <gtest/gtest.h>

#include "tests/support/MessageLoop.h"
#include "tests/support/allocation/AllocationCounter.h"

using namespace players_test;

namespace
{
struct PlayerAllocations : ::testing::Test, PlayerFixture
{
};

TEST_F (PlayerAllocations, PreparingTwiceWithTheSameSizesAllocatesNothingTheSecondTime)
{
    // The first call may allocate as it sizes the buffers, so it stays outside the count; the
    // second has nothing left to grow.
    sampler.preparePlayers (256, 1);
    const auto counts =
        testing_support::countAllocations ([&] { sampler.preparePlayers (256, 1); });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}

TEST_F (PlayerAllocations, NotesStartRenderAndEndWithoutAllocating)
{
    // Everything that may allocate, such as preparing, writing and loading files and sizing the
    // mix, is done before counting begins. The counted code runs on a thread of its own, as audio
    // does.
    sampler.preparePlayers (blockSize, 2);
    sampler.setPlayersSampleRate (outputRate);
    // A looped stereo sound held in its preload, and one that ends.
    const auto looped = makePoint ("loop", 40000, testing_support::sine (220.0), outputRate, 2,
                                   [] (SoundInfo& info)
                                   {
                                       // A loop has no end of its own, so this sound plays until
                                       // it is told to stop, while the short one runs out by
                                       // itself. Both kinds of ending are counted.
                                       info.loopMode = 1;
                                       info.loopStartSample = 5000;
                                       info.loopEndSample = 30000;
                                       info.loopCrossfadeSamples = 500;
                                   });
    const auto shortSound = makePoint ("short", 20000, testing_support::sine (330.0));
    Layer layer ("notes", "#000000");
    // Mode 1 brings the search for earlier players of the same note into the counted code.
    layer.retriggerMode = 1;
    const MappingState state;
    juce::AudioBuffer<float> mix (2, blockSize);

    for (const int quality : {0, 1})
    {
        sampler.interpolationQuality = quality;
        const auto counts = testing_support::countAllocationsOnNewThread (
            [&]
            {
                // Later rounds start sounds on players that earlier rounds have used and let go,
                // so reuse is counted as well as first use.
                for (int round = 0; round < 3; ++round)
                {
                    for (int v = 0; v < 4; ++v)
                    {
                        RetunedMPENote note;
                        note.initialNote = 48 + 7 * v;
                        note.midiChannel = 1;
                        note.noteOnVelocity = juce::MPEValue::from14BitInt (12000);
                        auto& voice = *sampler.voices[(size_t)v];
                        for (const auto* point : {&looped, &shortSound})
                        {
                            auto* player = voice.findFreePlayer();
                            player->setSoundPoint (*point, layer, state, note,
                                                   (float)note.initialNote);
                            player->noteOn (note);
                        }
                    }
                    // These players belong to no voice in activeVoices, so the block loop below
                    // has to render them separately.
                    sampler.sustainOnPlayers[0]->play (shortSound, layer, state);
                    for (int block = 0; block < 200; ++block)
                    {
                        mix.clear();
                        for (auto* voice : sampler.activeVoices)
                            voice->renderBlock (mix, 0, blockSize);
                        for (auto& player : sampler.sustainOnPlayers[0]->players)
                            if (player->isActive())
                                player->renderBlock (mix, 0, blockSize);
                        // The looped sounds are stopped halfway. The 99 blocks that follow, about
                        // 1.15 s, give them time to release and end while still being counted.
                        if (block == 100)
                            for (auto* voice : sampler.activeVoices)
                                voice->stopPlayers (false);
                    }
                }
            });
        // If a voice were still sounding, its ending would have been missed by the count.
        EXPECT_TRUE (sampler.activeVoices.empty());
        EXPECT_EQ (counts.allocations, 0) << "quality " << quality;
        EXPECT_EQ (counts.frees, 0) << "quality " << quality;
    }
}
} // namespace

namespace
{
TEST_F (PlayerAllocations, APlayerHoldingTheLastCopyOfAReplacedMappingFreesNothing)
{
    sampler.preparePlayers (blockSize, 1);
    sampler.setPlayersSampleRate (outputRate);
    // The player is declared outside the scope below because it has to outlive the point, layer
    // and state it is given.
    auto& player = *sampler.voices[0]->players[0];
    {
        const auto point = makePoint ("gone", 20000, testing_support::sine (220.0));
        // Both long strings need heap storage, so destroying the copies on the counted thread
        // would show up as frees.
        const Layer layer ("a layer whose name is too long to sit in place", "#000000");
        const MappingState state ({layer}, "a mapping that has since been replaced");
        RetunedMPENote note;
        note.initialNote = 60;
        note.noteOnVelocity = juce::MPEValue::from14BitInt (12000);
        player.setSoundPoint (point, layer, state, note, 60.0f);
        player.noteOn (note);
    } // the player now holds the only copies of the layer and the mapping

    const auto counts = testing_support::countAllocationsOnNewThread ([&] { player.reset(); });
    EXPECT_EQ (counts.frees, 0) << "the copies go to the manager's timer";
    EXPECT_FALSE (player.isActive());
    // Pumping messages for four timer intervals lets the manager's timer run and drop the copies
    // on this thread, before the fixture is torn down.
    testing_support::pumpMessagesFor (4 * MappingManager::timerIntervalMs);
}
} // namespace
