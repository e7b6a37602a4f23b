/*
 * Exercises a modulation matrix whose state lives in snapshots: edits publish a new one, while a
 * reader holds the one its ReadScope opened with until the scope ends. The cases start with the
 * follower arithmetic and single connections, go on to registration and editing, and finish with
 * presets prepared in advance and swapped in, also with two threads at once. Displaced snapshots
 * wait until the writing thread frees them, so several cases call collectGarbage() and check how
 * many still wait. Listener calls are counted as well, because edits of single connections
 * announce themselves while preset loads and swaps stay silent.
 */
#include "framework/core/ModMatrix.h"
#include "framework/core/Parameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using palvex::ModMatrix;

namespace
{
struct UpdateCounter final : ModMatrix::Listener
{
    int updates = 0;
    void OnMatrixUpdated() override { ++updates; }
};

/** A matrix with one registered source and two targets, listened to. */
struct RegisteredMatrix : ::testing::Test
{
    ModMatrix matrix;
    UpdateCounter counter;

    // The listener joins last, so each test starts from a count of 0 whatever registering does.
    void SetUp() override
    {
        matrix.registerSource ("lfo1", "LFO 1");
        matrix.registerTarget ("param-tone", "Tone");
        matrix.registerTarget ("param-gain", "Gain");
        matrix.addListener (&counter);
    }

    // counter is declared after matrix and so destroyed first; without this the matrix would be
    // left holding a pointer to a dead listener.
    void TearDown() override { matrix.removeListener (&counter); }

    // Returns null when the pair is not connected. Use the result before the next edit or
    // collectGarbage(), since either may free the snapshot it points into.
    const ModMatrix::Connection* find (const std::string& source, const std::string& target)
    {
        // The copy outlives the scope: snapshots are freed only by this (the writing) thread.
        ModMatrix::ReadScope scope (matrix);
        return scope->findConnection (source, target);
    }
};

// Checks the rate of the connection and then the times and coefficients of its global follower and
// of each voice follower, so one that was skipped while re-preparing is caught. Coefficients are
// compared exactly, because both sides come from coefficientFor() with the same arguments.
void expectFollowersPrepared (const ModMatrix::Connection& c, double rate, float attackMS,
                              float releaseMS)
{
    auto check = [&] (const ModMatrix::Follower& f)
    {
        EXPECT_EQ (f.sampleRate, rate);
        EXPECT_EQ (f.attackMS, attackMS);
        EXPECT_EQ (f.releaseMS, releaseMS);
        EXPECT_EQ (f.attackCoefficient, ModMatrix::coefficientFor (attackMS, rate));
        EXPECT_EQ (f.releaseCoefficient, ModMatrix::coefficientFor (releaseMS, rate));
    };
    EXPECT_EQ (c.sampleRate, rate);
    check (c.globalFollower);
    for (const auto& f : c.voiceFollowers)
        check (f);
}

// Orders entries by source and then target, so comparisons do not depend on the order in which the
// matrix hands its connections out.
void sortEntries (std::vector<SerializedMatrixEntry>& entries)
{
    std::sort (entries.begin(), entries.end(),
               [] (const auto& a, const auto& b)
               { return std::tie (a.sourceID, a.targetID) < std::tie (b.sourceID, b.targetID); });
}
} // namespace

struct CoefficientCase
{
    float ms;
    double sampleRate;
    float expected;
};

class FollowerCoefficient : public ::testing::TestWithParam<CoefficientCase>
{
};

TEST_P (FollowerCoefficient, ReachesOnePercentAfterTheTime)
{
    const auto [ms, rate, expected] = GetParam();
    EXPECT_FLOAT_EQ (ModMatrix::coefficientFor (ms, rate), expected);
}

// The coefficient is 0.01 to the power of 1 / samples: 10 ms at 48000 is 480 samples, and
// 0.01^(1/480) = 0.99045; at 44100 it is 441 samples, giving 0.98961. A time or rate of 0 or less
// yields 0 instead of a division by zero, and 0 makes a follower jump straight to its input.
INSTANTIATE_TEST_SUITE_P (Times, FollowerCoefficient,
                          ::testing::Values (CoefficientCase{10.0f, 48000.0, 0.9904518f},
                                             CoefficientCase{10.0f, 44100.0, 0.9896117f},
                                             CoefficientCase{1000.0f, 48000.0, 0.99990405f},
                                             CoefficientCase{0.0f, 48000.0, 0.0f},
                                             CoefficientCase{-5.0f, 48000.0, 0.0f},
                                             CoefficientCase{10.0f, 0.0, 0.0f}));

TEST (ModMatrixFollower, DecaysToOnePercentOverItsTime)
{
    ModMatrix::Follower follower;
    follower.prepare (48000.0, 0.0f, 10.0f);
    EXPECT_EQ (follower.process (1.0f), 1.0f); // an attack of 0 jumps
    // 10 ms at 48000 is 480 samples, so 480 steps towards 0 multiply the envelope by 0.99045 each
    // time and leave 0.01 of the 1.0 it started from.
    for (int i = 0; i < 480; ++i)
        follower.process (0.0f);
    EXPECT_NEAR (follower.envelope, 0.01f, 1e-4f);
}

TEST (ModMatrixConnection, CopyStartsFreshButSettingsUpdateKeepsRunningStateAndRate)
{
    ModMatrix::Connection c (44100.0, 0.5f, 10.0f, 20.0f, true);
    expectFollowersPrepared (c, 44100.0, 10.0f, 20.0f);
    // Moves one global and one voice envelope off zero; otherwise the checks below could not tell
    // a kept envelope from a reset one.
    c.globalFollower.process (1.0f);
    c.voiceFollowers[7].process (1.0f);
    const float global = c.globalFollower.envelope;
    ASSERT_GT (global, 0.0f);

    // The copy constructor takes over the settings but restarts the envelopes, whereas
    // withSettings() and withSampleRate() carry them on, so an edit during playback makes no jump
    // in the followers.
    const ModMatrix::Connection copy (c);
    EXPECT_EQ (copy.globalFollower.envelope, 0.0f);
    EXPECT_EQ (copy.voiceFollowers[7].envelope, 0.0f);
    EXPECT_EQ (copy.depth, 0.5f);

    // The rate is not among the arguments: it comes from c, so the new coefficients are still
    // computed for 44100.
    const auto updated = c.withSettings (0.25f, 30.0f, 40.0f, false);
    EXPECT_EQ (updated.depth, 0.25f);
    EXPECT_FALSE (updated.bipolar);
    expectFollowersPrepared (updated, 44100.0, 30.0f, 40.0f);
    EXPECT_EQ (updated.globalFollower.envelope, global);
    EXPECT_EQ (updated.voiceFollowers[7].envelope, c.voiceFollowers[7].envelope);

    const auto resampled = c.withSampleRate (96000.0);
    expectFollowersPrepared (resampled, 96000.0, 10.0f, 20.0f);
    EXPECT_EQ (resampled.globalFollower.envelope, global);
}

TEST (ModMatrixTargets, AParameterWithoutANameIsNamedAfterItsTargetID)
{
    ModMatrix matrix;
    matrix.registerTarget ("param-tone", "");
    matrix.registerTarget ("param-gain", "Gain");
    matrix.registerTarget ("param-gain", "Second"); // already there: kept

    ModMatrix::ReadScope scope (matrix);
    const auto& targets = scope->getTargetValues();
    ASSERT_EQ (targets.size(), 2u);
    EXPECT_EQ (targets.at ("param-tone").name, "param-tone");
    EXPECT_EQ (targets.at ("param-gain").name, "Gain");
    EXPECT_EQ (targets.at ("param-gain").globalValue, 0.0f);
    EXPECT_TRUE (targets.at ("param-gain").activeVoices.empty());
    EXPECT_TRUE (scope->getSourceValues().empty());
}

TEST (ModMatrixTargets, ParametersBecomeTargetsNamedAfterThemOrTheirID)
{
    auto makeParameter = [] (const char* uid, const char* name)
    {
        std::vector<palvex::ParameterConfig> configs (1);
        configs[0].range = {0.0f, 10.0f};
        configs[0].defaultValue = 2.5f;
        return std::make_unique<palvex::Parameter> (uid, name, std::move (configs), false, false,
                                                    true, 0.0f);
    };
    auto unnamed = makeParameter ("tone", "");
    auto named = makeParameter ("outputGain", "Output Gain");

    ModMatrix matrix;
    matrix.registerParameter (*unnamed);
    matrix.registerParameter (*named);

    ModMatrix::ReadScope scope (matrix);
    EXPECT_EQ (scope->getTargetValues().at ("param-tone").name, "param-tone");
    EXPECT_EQ (scope->getTargetValues().at ("param-outputGain").name, "Output Gain");
    EXPECT_EQ (unnamed->modTarget.matrix, &matrix);
    EXPECT_EQ (unnamed->getModUserValue (0), 2.5f); // reads the matrix: no modulation
}

TEST (ModMatrixTargets, ModulationOfEveryTargetStaysZero)
{
    ModMatrix matrix;
    matrix.registerTarget ("param-tone", "Tone");
    EXPECT_EQ (matrix.getTargetModulation ("param-tone"), 0.0f);
    EXPECT_EQ (matrix.getTargetModulation ("param-missing"), 0.0f);
    EXPECT_EQ (matrix.getRecentVoice(), 0u);
    // The rate before any setSampleRate(); other tests here rely on it when they expect followers
    // prepared for 48000.
    EXPECT_EQ (matrix.getSampleRate(), 48000.0);
}

TEST_F (RegisteredMatrix, ConnectionWithAnUnregisteredEndIsRefusedSilently)
{
    matrix.setConnection ("env1", "param-tone", 0.5f, 0.0f, 0.0f, false);
    matrix.setConnection ("lfo1", "param-missing", 0.5f, 0.0f, 0.0f, false);
    EXPECT_EQ (counter.updates, 0);
    EXPECT_TRUE (matrix.getSerializedMatrix().entries.empty());

    ModMatrix product; // registers no source: every request is refused
    product.registerTarget ("param-tone", "Tone");
    product.setConnection ("lfo1", "param-tone", 0.5f, 0.0f, 0.0f, false);
    EXPECT_TRUE (product.getSerializedMatrix().entries.empty());
}

TEST_F (RegisteredMatrix, NewConnectionUsesTheMatrixRateAndTellsListeners)
{
    matrix.setSampleRate (44100.0);
    matrix.setConnection ("lfo1", "param-tone", 0.5f, 10.0f, 20.0f, true);
    // Just one update for two calls: setSampleRate() does not notify, setConnection() does.
    EXPECT_EQ (counter.updates, 1);

    const auto* c = find ("lfo1", "param-tone");
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->depth, 0.5f);
    EXPECT_TRUE (c->bipolar);
    expectFollowersPrepared (*c, 44100.0, 10.0f, 20.0f);
    // A literal this time, 0.01^(1/441), so the check does not lean on coefficientFor() for both
    // sides.
    EXPECT_FLOAT_EQ (c->globalFollower.attackCoefficient, 0.9896117f);
}

TEST_F (RegisteredMatrix, SecondSetConnectionUpdatesTheOneConnectionInPlace)
{
    matrix.setConnection ("lfo1", "param-tone", 0.5f, 10.0f, 20.0f, true);
    matrix.setConnection ("lfo1", "param-tone", -0.25f, 5.0f, 0.0f, false);
    EXPECT_EQ (counter.updates, 2);

    const auto entries = matrix.getSerializedMatrix().entries;
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0],
               (SerializedMatrixEntry{"lfo1", "param-tone", -0.25f, 5.0f, 0.0f, false}));
    const auto* c = find ("lfo1", "param-tone");
    ASSERT_NE (c, nullptr);
    expectFollowersPrepared (*c, 48000.0, 5.0f, 0.0f);
    EXPECT_EQ (c->globalFollower.releaseCoefficient, 0.0f);
}

TEST_F (RegisteredMatrix, RemovingTellsListenersEvenWhenNothingWasConnected)
{
    matrix.removeConnection ("lfo1", "param-tone");
    EXPECT_EQ (counter.updates, 1);

    matrix.setConnection ("lfo1", "param-tone", 0.5f, 0.0f, 0.0f, false);
    matrix.setConnection ("lfo1", "param-gain", 0.5f, 0.0f, 0.0f, false);
    matrix.removeConnection ("lfo1", "param-tone");
    // One from the removal that found nothing, two from connecting, one from the last removal.
    EXPECT_EQ (counter.updates, 4);
    const auto entries = matrix.getSerializedMatrix().entries;
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].targetID, "param-gain");
}

TEST_F (RegisteredMatrix, LoadingKeepsUnregisteredEntriesAndTheFirstOfTwinsUntold)
{
    // Loading replaces the whole set, so this connection must be gone afterwards; the two entries
    // expected below leave no room for it.
    matrix.setConnection ("lfo1", "param-gain", 0.9f, 0.0f, 0.0f, false);
    const int updatesBefore = counter.updates;

    SerializedMatrix m;
    // The first entry names ends that were never registered and the last two share a key:
    // setConnection() would refuse the first, loading keeps it, and of the twins the earlier wins.
    m.entries = {{"env9", "param-nowhere", 0.5f, 1.0f, 2.0f, true},
                 {"lfo1", "param-tone", 0.25f, 3.0f, 4.0f, false},
                 {"lfo1", "param-tone", 0.75f, 5.0f, 6.0f, true}};
    matrix.loadSerializedMatrix (m);
    EXPECT_EQ (counter.updates, updatesBefore);

    auto entries = matrix.getSerializedMatrix().entries;
    sortEntries (entries);
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0], m.entries[0]);
    EXPECT_EQ (entries[1], m.entries[1]);
    expectFollowersPrepared (*find ("env9", "param-nowhere"), 48000.0, 1.0f, 2.0f);

    matrix.loadSerializedMatrix ({});
    EXPECT_TRUE (matrix.getSerializedMatrix().entries.empty());
}

TEST_F (RegisteredMatrix, SampleRateReachesTheMatrixAndEveryFollower)
{
    matrix.setConnection ("lfo1", "param-tone", 0.5f, 10.0f, 20.0f, true);
    matrix.setConnection ("lfo1", "param-gain", 0.5f, 0.0f, 30.0f, true);
    matrix.setSampleRate (96000.0);

    EXPECT_EQ (matrix.getSampleRate(), 96000.0);
    expectFollowersPrepared (*find ("lfo1", "param-tone"), 96000.0, 10.0f, 20.0f);
    expectFollowersPrepared (*find ("lfo1", "param-gain"), 96000.0, 0.0f, 30.0f);
}

TEST_F (RegisteredMatrix, ReaderKeepsItsSnapshotUntilItsScopeEnds)
{
    matrix.setConnection ("lfo1", "param-tone", 0.5f, 0.0f, 0.0f, false);
    // Clears what the setup left waiting, so the counts below come from the edits made while the
    // scope is open.
    matrix.collectGarbage();
    ASSERT_EQ (matrix.getNumSnapshotsAwaitingFree(), 0u);

    {
        ModMatrix::ReadScope scope (matrix);
        matrix.removeConnection ("lfo1", "param-tone");
        matrix.setConnection ("lfo1", "param-gain", 0.5f, 0.0f, 0.0f, false);
        // Must not free the snapshot the open scope still reads, even though two newer ones have
        // been published since.
        matrix.collectGarbage();

        // Still the snapshot the scope opened with, intact.
        ASSERT_NE (scope->findConnection ("lfo1", "param-tone"), nullptr);
        EXPECT_EQ (scope->getSerializedMatrix().entries.size(), 1u);
        EXPECT_GT (matrix.getNumSnapshotsAwaitingFree(), 0u);
    }

    // With the scope closed nothing holds the old snapshot any more, so the same call now frees
    // it.
    matrix.collectGarbage();
    EXPECT_EQ (matrix.getNumSnapshotsAwaitingFree(), 0u);
    EXPECT_EQ (find ("lfo1", "param-tone"), nullptr);
}

TEST_F (RegisteredMatrix, SwappedInConnectionsKeepRegistrationsAndFollowTheRate)
{
    SerializedMatrix m;
    m.entries = {{"lfo1", "param-tone", 0.5f, 10.0f, 10.0f, false},
                 {"lfo1", "param-tone", 0.1f, 1.0f, 1.0f, false}};
    // Both the rate and the targets change after this, so the prepared snapshot is outdated in two
    // respects when it is swapped in.
    auto prepared = matrix.prepare (m); // at 48000
    matrix.setSampleRate (44100.0);
    matrix.registerTarget ("param-late", "Late");
    const int updatesBefore = counter.updates;

    matrix.swapIn (std::move (prepared));
    EXPECT_EQ (counter.updates, updatesBefore);
    EXPECT_EQ (matrix.getNumSnapshotsAwaitingFree(), 1u); // left for the message thread

    {
        // The swap takes only the connections from the prepared snapshot; rate, targets and
        // sources come from the current matrix, hence param-late is there.
        ModMatrix::ReadScope scope (matrix);
        EXPECT_EQ (scope->getSampleRate(), 44100.0);
        EXPECT_EQ (scope->getTargetValues().count ("param-late"), 1u);
        EXPECT_EQ (scope->getSourceValues().count ("lfo1"), 1u);
        ASSERT_EQ (scope->getSerializedMatrix().entries.size(), 1u);
        // 0.5 and not 0.1: prepare() keeps the first of two entries with the same key, as loading
        // does.
        EXPECT_EQ (scope->getSerializedMatrix().entries[0].depth, 0.5f);
    }
    const auto* c = find ("lfo1", "param-tone");
    ASSERT_NE (c, nullptr);
    expectFollowersPrepared (*c, 44100.0, 10.0f, 10.0f);

    // Edits after the swap build on the swapped-in connections.
    matrix.setConnection ("lfo1", "param-gain", 0.5f, 0.0f, 0.0f, false);
    EXPECT_EQ (matrix.getSerializedMatrix().entries.size(), 2u);
    matrix.collectGarbage();
    EXPECT_EQ (matrix.getNumSnapshotsAwaitingFree(), 0u);
}

// Run under ThreadSanitizer: one thread edits the matrix as the message thread does while
// another reads it and swaps prepared connections in, as the audio thread does.
TEST (ModMatrixConcurrency, ReaderSeesConsistentSnapshotsWhileAnotherThreadEdits)
{
    ModMatrix matrix;
    matrix.registerSource ("lfo1", "");
    matrix.registerSource ("lfo2", "");
    for (int i = 0; i < 8; ++i)
        matrix.registerTarget ("param-" + std::to_string (i), "");

    // Ownership travels with the pointer: whoever exchanges it out must swap it in or delete it.
    // The exchange is atomic, so the two threads can never both receive the same one.
    std::atomic<ModMatrix::Snapshot*> handOver{nullptr}; // prepared, for the reader to swap in
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistencies{0}, swaps{0}, reads{0};

    std::thread reader (
        [&]
        {
            while (! stop.load())
            {
                {
                    ModMatrix::ReadScope scope (matrix);
                    const auto& connections = scope->getConnections();
                    const auto& entries = scope->getSerializedMatrix().entries;
                    // All reads in this scope come from one snapshot, so the serialized list and
                    // the connection map must agree in size and, below, entry by entry in depth,
                    // rate and coefficient, whatever the other thread publishes meanwhile.
                    if (entries.size() != connections.size())
                        ++inconsistencies;
                    for (const auto& e : entries)
                    {
                        const auto* c = scope->findConnection (e.sourceID, e.targetID);
                        if (c == nullptr || c->depth != e.depth ||
                            c->sampleRate != scope->getSampleRate() ||
                            c->voiceFollowers[127].attackCoefficient !=
                                ModMatrix::coefficientFor (e.attackMS, scope->getSampleRate()))
                            ++inconsistencies;
                    }
                    if (scope->getTargetValues().size() != 8)
                        ++inconsistencies;
                }
                matrix.getTargetModulation ("param-3");
                ++reads;

                if (auto* prepared = handOver.exchange (nullptr))
                {
                    matrix.swapIn (ModMatrix::PreparedMatrix (prepared));
                    ++swaps;
                }
            }
        });

    // Runs at least 3000 rounds and then on until the reader has managed 100 reads and 20 swaps,
    // so a slow start of that thread cannot let the test pass without overlap.
    for (int round = 0; round < 3000 || reads.load() < 100 || swaps.load() < 20; ++round)
    {
        const auto target = "param-" + std::to_string (round % 8);
        const auto source = round % 3 == 0 ? "lfo2" : "lfo1";
        switch (round % 6)
        {
        case 0:
        case 1:
            // The round number as depth makes values differ from edit to edit, so a connection
            // mixed with stale data would not match its entry.
            matrix.setConnection (source, target, (float)round, (float)(round % 50), 5.0f,
                                  round % 2 == 0);
            break;
        case 2:
            matrix.removeConnection (source, target);
            break;
        case 3:
        {
            SerializedMatrix m;
            m.entries = {{"lfo1", target, (float)round, 2.0f, 3.0f, false}};
            // Publishes the new snapshot and deletes the earlier one if the reader never took it;
            // if it did, exchange() returns null and delete does nothing.
            delete handOver.exchange (matrix.prepare (m).release());
            break;
        }
        case 4:
            matrix.setSampleRate (round % 4 == 0 ? 44100.0 : 48000.0);
            break;
        default:
            matrix.loadSerializedMatrix (matrix.getSerializedMatrix());
            matrix.collectGarbage();
            break;
        }
    }

    stop.store (true);
    reader.join();
    // Only after join(), when the reader can no longer take it: the last prepared snapshot may
    // still be waiting.
    delete handOver.exchange (nullptr);
    matrix.collectGarbage();

    EXPECT_EQ (inconsistencies.load(), 0);
    EXPECT_EQ (matrix.getNumSnapshotsAwaitingFree(), 0u);
    EXPECT_GE (swaps.load(), 20);
}
