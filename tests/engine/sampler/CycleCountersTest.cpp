/*
 * Checks which group or sound successive calls choose, what an index without a counter gives, and
 * that preparing a mapping makes enough counters for its layers.
 */
#include "engine/sampler/CycleCounters.h"
#include "engine/sampler/Sampler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sampler2;

TEST (CycleCounters, GroupsAreTakenInTurnStartingAfterTheFirst)
{
    CycleCounters counters;
    std::vector<int> groups;
    for (int i = 0; i < 5; ++i)
        groups.push_back (counters.nextGroup (2, 3));
    EXPECT_EQ (groups, (std::vector<int>{1, 2, 0, 1, 2}));
    // With one group the answer is 0 however far the counter has gone.
    EXPECT_EQ (counters.nextGroup (2, 1), 0);
}

TEST (CycleCounters, PedalSoundsStepFromOne)
{
    CycleCounters counters;
    std::vector<int> sounds;
    // The remainder is taken here: nextSound itself is not told how many sounds there are.
    for (int i = 0; i < 4; ++i)
        sounds.push_back (counters.nextSound (0) % 3);
    EXPECT_EQ (sounds, (std::vector<int>{1, 2, 0, 1}));
}

TEST (CycleCounters, AnIndexWithoutACounterIsSkippedNotCreated)
{
    CycleCounters counters;
    EXPECT_TRUE (counters.covers (8));
    // covers takes a number of layers: eight use indexes 0 to 7, so index 8 is the first without a
    // counter.
    EXPECT_FALSE (counters.covers (9));
    EXPECT_EQ (counters.nextGroup (8, 3), 0);
    EXPECT_EQ (counters.nextGroup (8, 3), 0);
    EXPECT_EQ (counters.nextSound (-1), 0);
    EXPECT_FALSE (counters.covers (9));

    counters.makeCountersFor (12);
    EXPECT_TRUE (counters.covers (12));
    // Index 11 is the last of twelve, and its new counter starts at 1 like the others.
    EXPECT_EQ (counters.nextGroup (11, 3), 1);
}

TEST (CycleCounters, PreparingAMappingMakesTheCountersOfAllItsLayers)
{
    Sampler sampler;
    immer::flex_vector<Layer> layers;
    for (int i = 0; i < 12; ++i)
        layers = layers.push_back (Layer ("layer", "#000000"));
    sampler.mappingManager.loader.prepareState (
        MappingLoadJob ("job", MappingState (layers, "twelve"), false, false), false);
    EXPECT_TRUE (sampler.cycleCounters.covers (12));
}
