/*
 * Checks that a published name can be taken once by its job's number, that taking a later job
 * drops the earlier names, and that a held slot refuses a newcomer.
 */
#include "instrument/PublishedJobNames.h"

#include <gtest/gtest.h>

TEST (PublishedJobNames, ANameIsTakenOnceByItsJobsNumber)
{
    PublishedJobNames names;
    EXPECT_TRUE (names.put (5, std::string ("five")));
    EXPECT_TRUE (names.put (6, std::string ("six")));
    EXPECT_EQ (names.take (5), "five");
    EXPECT_EQ (names.take (5), std::nullopt);
    EXPECT_EQ (names.take (6), "six");
}

TEST (PublishedJobNames, NamesOfEarlierJobsGoWithTheFirstLaterOneTaken)
{
    // Their events were lost: jobs reach the page in the order they were published.
    PublishedJobNames names;
    names.put (7, std::string ("seven"));
    names.put (8, std::string ("eight"));
    EXPECT_EQ (names.take (8), "eight");
    EXPECT_EQ (names.take (7), std::nullopt);
    // Job 7 + numSlots falls on the slot job 7 used, so this put succeeds only because taking job
    // 8 emptied that slot too, though 7 itself was never taken.
    EXPECT_TRUE (names.put (7 + PublishedJobNames::numSlots, std::string ("again")));
}

TEST (PublishedJobNames, ASlotStillHeldRefusesTheNextJobThatFallsOnIt)
{
    PublishedJobNames names;
    const auto name = immer::box<std::string> (std::string ("kept"));
    EXPECT_TRUE (names.put (3, name));
    EXPECT_FALSE (names.put (3 + PublishedJobNames::numSlots, std::string ("later")));
    EXPECT_EQ (names.take (3 + PublishedJobNames::numSlots), std::nullopt);
    EXPECT_EQ (names.take (3), std::nullopt) << "let go with the later job's look-up";
    EXPECT_EQ (*name, "kept") << "the job's own box is untouched";
}
