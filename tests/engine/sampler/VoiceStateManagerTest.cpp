/*
 * Tests how voice snapshots are taken on a sub-block interval, queued, and read back as a value
 * that prints as JSON. The tests play both sides: takeSnapshotIfDue is called once per sub-block
 * with a callback that fills one voice at a time, and generateVoiceValue describes the newest
 * snapshot queued. Two things hold a snapshot back, a counter of sub-blocks and a pushed flag that
 * has to be cleared before the next one. With an interval of 1 the first call counts and the
 * second fills, which is why tests with that interval call in pairs.
 */
#include "engine/sampler/VoiceStateManager.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using sampler2::RetunedMPENote;
using sampler2::VoiceStateManager;
using sampler2::VoiceStateSnapshot;

namespace
{
std::string json (const choc::value::ValueView& value) { return choc::json::toString (value); }

// The text of unused range slots, without the list's brackets. A player's value lists all sixteen
// slots, so two real ranges are followed by emptyRanges (14).
std::string emptyRanges (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string (i > 0 ? ", " : "") + R"({"min": 0, "max": 0})";
    return text;
}

// The initial velocity is the opposite extreme of the other two, so mixing it up with them would
// show: 16383, the largest 14-bit value, reads back as 1.0 and 0 as 0.0.
RetunedMPENote noteFor (int initialNote)
{
    RetunedMPENote note;
    note.initialNote = initialNote;
    note.noteOnVelocity = juce::MPEValue::from14BitInt (16383);
    note.initialNoteOnVelocity = juce::MPEValue::from14BitInt (0);
    note.preSamplerNoteOnVelocity = juce::MPEValue::from14BitInt (16383);
    return note;
}

/** Counts sub-blocks and fill calls as the sampler's sub-block would drive the manager. */
struct Driver
{
    explicit Driver (VoiceStateManager& m) : manager (m) {}

    // Held by reference, so the manager must outlive the driver.
    VoiceStateManager& manager;
    int subBlocks = 0;
    std::vector<int> snapshotAt; // the sub-block numbers, from 1, that took a snapshot

    void subBlock (int voiceCount = 4)
    {
        ++subBlocks;
        // The callback runs once per voice, so a flag is needed to enter the sub-block once: four
        // voices filled in sub-block 4 give a single 4 in snapshotAt.
        bool took = false;
        manager.takeSnapshotIfDue (voiceCount,
                                   [&] (int index, VoiceStateSnapshot::Voice& voice)
                                   {
                                       took = true;
                                       voice.setNote (noteFor (60 + index), subBlocks);
                                       for (auto& player : voice.players)
                                           player.setIdle();
                                   });
        if (took)
            snapshotAt.push_back (subBlocks);
    }
};
} // namespace

TEST (VoiceState, TheProductsManagerAlwaysAnswersTheEmptyState)
{
    VoiceStateManager manager;
    // An interval of 0 turns snapshots off; it does not make each sub-block due.
    EXPECT_EQ (manager.getSnapshotInterval(), 0);
    int fills = 0;
    for (int i = 0; i < 100; ++i)
        manager.takeSnapshotIfDue (128, [&] (int, VoiceStateSnapshot::Voice&) { ++fills; });
    EXPECT_EQ (fills, 0);

    // Asked twice, to show that generating the empty value leaves nothing behind that changes the
    // next answer.
    for (int call = 0; call < 2; ++call)
    {
        const auto value = manager.generateVoiceValue();
        EXPECT_EQ (value.getObjectTypeName(), "VoiceState");
        EXPECT_EQ (json (value), R"({"maxVoices": 0, "voices": []})");
    }
}

TEST (VoiceState, TheFirstSnapshotComesAtTheSubBlockAfterTheInterval)
{
    // Sub-blocks 1 to 3 only count. The fourth finds the interval of 3 complete and takes the
    // snapshot.
    VoiceStateManager manager (3);
    Driver driver (manager);
    for (int i = 0; i < 4; ++i)
        driver.subBlock();
    EXPECT_EQ (driver.snapshotAt, std::vector<int> ({4}));
}

TEST (VoiceState, AfterASnapshotTheNextWaitsForTheFlagToBeCleared)
{
    VoiceStateManager manager (2);
    Driver driver (manager);
    // Sub-block 3 takes the snapshot and sets the flag, which then blocks sub-blocks 4 to 10
    // although the interval passes again in that time.
    for (int i = 0; i < 10; ++i)
        driver.subBlock();
    EXPECT_EQ (driver.snapshotAt, std::vector<int> ({3})) << "the flag holds further snapshots";

    // The counter kept counting: a cleared flag lets the very next sub-block take one.
    manager.clearSnapshotPushed();
    driver.subBlock();
    EXPECT_EQ (driver.snapshotAt, std::vector<int> ({3, 11}));

    // Cleared again before the interval has passed: the interval still counts.
    manager.clearSnapshotPushed();
    // The snapshot at 11 restarted the counter, so 12 and 13 only count and 14 is the first that
    // may take one.
    driver.subBlock();
    driver.subBlock();
    EXPECT_EQ (driver.snapshotAt, std::vector<int> ({3, 11}));
    driver.subBlock();
    EXPECT_EQ (driver.snapshotAt, std::vector<int> ({3, 11, 14}));
}

TEST (VoiceState, ReportsOnlyPlayingPlayersOfVoicesInUse)
{
    VoiceStateManager manager (1);
    std::vector<int> filled;
    const auto fill = [&] (int index, VoiceStateSnapshot::Voice& voice)
    {
        filled.push_back (index);
        for (auto& player : voice.players)
            player.setIdle();
        if (index == 0)
        {
            voice.setNote (noteFor (64), 7);
            // Player 3 comes out as the first entry of the list, because idle players are left out
            // and not reported as gaps. The position 48000.75 is cut to 48000.
            voice.players[3].setPlaying (12, 48000.75, 0.5f, 0.8f);
            voice.players[3].addRange (40960, 49152);
            voice.players[3].addRange (49152, 57344);
        }
        if (index == 1)
            voice.setNote (noteFor (67), 8); // all players idle: not reported
    };
    manager.takeSnapshotIfDue (2, fill);
    manager.takeSnapshotIfDue (2, fill);
    // One entry per voice in use shows that the first call filled nothing and the second filled
    // each voice once.
    EXPECT_EQ (filled, std::vector<int> ({0, 1}));

    // maxVoices is the voice count passed in, so it stays 2 although voice 1 is missing from the
    // list.
    const auto expected =
        std::string (R"({"maxVoices": 2, "voices": [{"note": 64, "velocity": 1.0, )") +
        R"("preSamplerVelocity": 1.0, "initialVelocity": 0.0, "id": 7, "players": [)" +
        R"({"soundID": 12, "sourcePos": 48000, "envelope": 0.5, "velocity": 0.8, )" +
        R"("playing": true, "preparedRanges": [{"min": 40960, "max": 49152}, )" +
        R"({"min": 49152, "max": 57344}, )" + emptyRanges (14) + "]}]}]}";
    EXPECT_EQ (json (manager.generateVoiceValue()), expected);
}

TEST (VoiceState, APlayerKeepsAtMostSixteenRangesAndStartsEachSnapshotWithNone)
{
    VoiceStateManager manager (1);
    // Captured by reference, so the same callback offers 20 ranges in the first round and none in
    // the second.
    int round = 0;
    const auto fill = [&] (int, VoiceStateSnapshot::Voice& voice)
    {
        voice.setNote (noteFor (60), 1);
        auto& player = voice.players[0];
        player.setPlaying (1, 0.0, 1.0f, 1.0f);
        for (int i = 0; i < (round == 0 ? 20 : 0); ++i)
            EXPECT_EQ (player.addRange (i * 10, i * 10 + 5), i < 16);
    };

    manager.takeSnapshotIfDue (1, fill);
    manager.takeSnapshotIfDue (1, fill);
    const auto value = manager.generateVoiceValue();
    const auto ranges = value["voices"][0]["players"][0]["preparedRanges"];
    ASSERT_EQ (ranges.size(), 16u);
    // The last range accepted is i = 15, which runs from 150 to 155. The four offered after it
    // were refused and did not replace it.
    EXPECT_EQ (json (ranges[15]), R"({"min": 150, "max": 155})");

    round = 1;
    manager.clearSnapshotPushed();
    manager.takeSnapshotIfDue (1, fill);
    manager.takeSnapshotIfDue (1, fill);
    const auto next = manager.generateVoiceValue();
    // Any range carried over from the first round would show here, since each of those had a max
    // above 0.
    EXPECT_EQ (json (next["voices"][0]["players"][0]["preparedRanges"]),
               "[" + emptyRanges (16) + "]");
}

TEST (VoiceState, SlotsBeyondTheVoicesInUseAreEmptied)
{
    VoiceStateManager manager (1);
    const auto fillAll = [] (int index, VoiceStateSnapshot::Voice& voice)
    {
        voice.setNote (noteFor (index), index + 1);
        voice.players[0].setPlaying (index, 0.0, 1.0f, 1.0f);
    };
    manager.takeSnapshotIfDue (128, fillAll);
    manager.takeSnapshotIfDue (128, fillAll);
    EXPECT_EQ (manager.generateVoiceValue().getView()["voices"].size(), 128u);

    manager.clearSnapshotPushed();
    // The first snapshot had playing voices in slots 3 to 127. A playing player is what puts a
    // voice in the list, so any slot left as it was would raise the count above 3.
    manager.takeSnapshotIfDue (3, fillAll);
    manager.takeSnapshotIfDue (3, fillAll);
    const auto value = manager.generateVoiceValue();
    EXPECT_EQ (value["maxVoices"].getInt32(), 3);
    ASSERT_EQ (value["voices"].size(), 3u);
    EXPECT_EQ (value["voices"][2]["id"].getInt32(), 3);
}

TEST (VoiceState, TheValueDescribesTheLastSnapshotQueuedAndStaysUntilANewOne)
{
    VoiceStateManager manager (1);
    Driver driver (manager);
    // Three snapshots queue up unread, at sub-blocks 2, 4 and 6, with 1, 2 and 3 voices. One read
    // has to pass over the older two.
    for (int count : {1, 2, 3})
    {
        manager.clearSnapshotPushed();
        driver.subBlock (count);
        driver.subBlock (count);
    }
    ASSERT_EQ (driver.snapshotAt.size(), 3u);

    const auto first = json (manager.generateVoiceValue());
    EXPECT_NE (first.find (R"("maxVoices": 3)"), std::string::npos);
    // Nothing new is queued by now, so the answer must come from the snapshot already read.
    EXPECT_EQ (json (manager.generateVoiceValue()), first);
}

TEST (VoiceState, AFullQueueDropsSnapshotsInsteadOfGrowing)
{
    VoiceStateManager manager (1);
    Driver driver (manager);
    // Nothing reads during the loop, so the queue fills up. The changing voice count tells which
    // snapshot was the last to get in.
    for (int i = 0; i < 100; ++i)
    {
        manager.clearSnapshotPushed();
        driver.subBlock (1 + i % 7);
        driver.subBlock (1 + i % 7);
    }
    // The first 31 snapshots fit; the page sees the newest of those.
    const auto value = manager.generateVoiceValue();
    // The 31st snapshot has i = 30 and so 1 + 2 = 3 voices. Had a 32nd fitted, this would be 4;
    // had the last of the hundred been kept, i = 99, it would be 2.
    EXPECT_EQ (value["maxVoices"].getInt32(), 1 + 30 % 7);
}

TEST (VoiceState, SnapshotsCrossFromTheAudioThreadWhileThePageReads)
{
    VoiceStateManager manager (1);
    const auto subBlock = [&manager] (int id)
    {
        manager.clearSnapshotPushed();
        manager.takeSnapshotIfDue (128,
                                   [id] (int index, VoiceStateSnapshot::Voice& voice)
                                   {
                                       voice.setNote (noteFor (index), id);
                                       voice.players[0].setPlaying (id, 0.0, 1.0f, 1.0f);
                                   });
    };

    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            // Two sub-blocks share each id, from 0 to 1999, because an interval of 1 needs one
            // call to count and one to fill.
            for (int block = 0; block < 4000; ++block)
                subBlock (block / 2);
            done = true;
        });

    int lastId = -1;
    while (! done)
    {
        const auto value = manager.generateVoiceValue();
        const auto voices = value["voices"];
        // Until the first snapshot arrives the value has no voices to index.
        if (voices.size() == 0)
            continue;
        // Every voice of one value comes from one snapshot, and snapshots arrive in order.
        const auto id = voices[0]["id"].getInt32();
        // All 128 voices of a snapshot carry one id, so a snapshot read while half written would
        // show different ids at its two ends.
        EXPECT_EQ (voices[127]["id"].getInt32(), id);
        // Equal ids are fine: with nothing new in the queue, the same snapshot is described again.
        EXPECT_GE (id, lastId);
        lastId = id;
    }
    audio.join();

    manager.generateVoiceValue(); // drains what the page had not read yet
    // Whatever the counter stood at, one of these two calls takes a snapshot, and the drained
    // queue has room for it.
    subBlock (5000);
    subBlock (5000);
    const auto last = manager.generateVoiceValue();
    EXPECT_EQ (last["voices"][0]["id"].getInt32(), 5000);
}
