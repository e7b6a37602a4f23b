/*
 * Seeds the calling thread's generators and checks that the draws repeat, for the generators
 * themselves and for the colours of new layers. The last test shows that each thread has
 * generators of its own.
 */
#include "engine/common/EngineRandom.h"
#include "engine/model/Layer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using sampler2::EngineRandom;

namespace
{
struct Draws
{
    std::vector<int> colours, groups;
    bool operator== (const Draws&) const = default;
};

Draws drawAfterSeeding (juce::int64 seed)
{
    EngineRandom::seedThisThread (seed);
    Draws draws;
    for (int i = 0; i < 16; ++i)
    {
        draws.colours.push_back (EngineRandom::forLayerColours().nextInt (1000000));
        draws.groups.push_back (EngineRandom::forNoteGroups().nextInt (1000000));
    }
    return draws;
}
} // namespace

TEST (EngineRandom, OneSeedRepeatsEveryGeneratorOfTheThread)
{
    const auto first = drawAfterSeeding (7);
    EXPECT_EQ (drawAfterSeeding (7), first);
    EXPECT_NE (drawAfterSeeding (8), first);
    // Equal lists would mean that both generators run through the same sequence from one seed.
    EXPECT_NE (first.colours, first.groups);
}

TEST (EngineRandom, SeedingRepeatsTheColoursOfNewLayers)
{
    EngineRandom::seedThisThread (3);
    const auto colour = *sampler2::Layer ("a", {}).color;
    // Seeded again so that the second layer draws from the same point; the differing names must
    // not matter.
    EngineRandom::seedThisThread (3);
    EXPECT_EQ (*sampler2::Layer ("b", {}).color, colour);
}

TEST (EngineRandom, SeedingOneThreadLeavesAnotherThreadsGeneratorsAlone)
{
    const auto here = drawAfterSeeding (11);
    // Rewinds to the start of here.groups. If the generators were shared, the other thread would
    // draw those very values and move this thread's sequence on.
    EngineRandom::seedThisThread (11);

    Draws there;
    std::thread other (
        [&]
        {
            for (int i = 0; i < 16; ++i)
                there.groups.push_back (EngineRandom::forNoteGroups().nextInt (1000000));
        });
    other.join();
    EXPECT_NE (there.groups, here.groups);

    std::vector<int> stillHere;
    for (int i = 0; i < 16; ++i)
        stillHere.push_back (EngineRandom::forNoteGroups().nextInt (1000000));
    EXPECT_EQ (stillHere, here.groups);
}
