/*
 * Checks that copies of a box share one value, and that update, assignment and move change which
 * value a box holds without altering what other boxes see. Sharing is tested by comparing the
 * addresses behind get(), since equal contents alone would also pass for a deep copy. The final
 * test watches a weak_ptr to see when the shared value dies.
 */
#include "platform/persistent/box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
struct Curve
{
    std::string name;
    double points[4];
    bool operator== (const Curve&) const = default;
};
} // namespace

TEST (Box, HoldsAValueAndSharesItBetweenCopies)
{
    immer::box<std::string> name{std::string ("init")};
    auto copy = name;
    EXPECT_EQ (*name, "init");
    EXPECT_EQ (name.get(), "init");
    EXPECT_EQ (name->size(), 4u);
    EXPECT_EQ (&copy.get(), &name.get());

    const std::string& asReference = name;
    EXPECT_EQ (&asReference, &name.get());
}

TEST (Box, DefaultHoldsADefaultValue)
{
    immer::box<std::string> empty;
    EXPECT_EQ (*empty, "");
    immer::box<int> zero;
    EXPECT_EQ (*zero, 0);
}

TEST (Box, UpdateReturnsANewBoxAndKeepsTheOld)
{
    immer::box<Curve> curve{Curve{"linear", {0, 0, 1, 1}}};
    // The lambda takes its Curve by value, so writing points[1] changes a private copy: the new
    // box reads 0.5 there and the old one still reads 0.
    auto bent = curve.update (
        [] (Curve c)
        {
            c.points[1] = 0.5;
            return c;
        });
    EXPECT_EQ (curve->points[1], 0);
    EXPECT_EQ (bent->points[1], 0.5);
    EXPECT_EQ (bent->name, "linear");
    EXPECT_NE (&bent.get(), &curve.get());
}

TEST (Box, ComparesByValue)
{
    immer::box<std::string> a{std::string ("x")};
    immer::box<std::string> b{std::string ("x")};
    immer::box<std::string> c{std::string ("y")};
    EXPECT_EQ (a, b);
    EXPECT_NE (a, c);
    EXPECT_EQ (a, a);
    EXPECT_TRUE (a == std::string ("x"));
    EXPECT_TRUE (std::string ("y") != a);
}

TEST (Box, AssignmentAndMoveKeepEveryBoxHoldingAValue)
{
    immer::box<std::string> a{std::string ("a")};
    immer::box<std::string> b{std::string ("b")};
    b = a;
    EXPECT_EQ (&b.get(), &a.get());

    immer::box<std::string> moved (std::move (a));
    EXPECT_EQ (*moved, "a");
    EXPECT_EQ (*a, "a"); // NOLINT: a moved-from box still holds its value

    immer::box<std::string> c{std::string ("c")};
    c = std::move (moved);
    EXPECT_EQ (*c, "a");
    EXPECT_FALSE (moved->empty()); // NOLINT: holds c's old value

    // Self-assignment must leave the held reference in place.
    c = c;
    EXPECT_EQ (*c, "a");
}

TEST (Box, ReleasesItsValueWithTheLastCopy)
{
    auto payload = std::make_shared<int> (5);
    std::weak_ptr<int> watch = payload;
    {
        // Moving payload in leaves the boxed pointer as the int's only owner, so watch follows the
        // box's lifetime.
        immer::box<std::shared_ptr<int>> held{std::move (payload)};
        auto copy = held;
        // This drops one of two holders; copy keeps the int alive until the scope closes.
        held = immer::box<std::shared_ptr<int>>{};
        EXPECT_FALSE (watch.expired());
    }
    EXPECT_TRUE (watch.expired());
}
