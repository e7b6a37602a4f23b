/*
 * Uses Counted elements to check that containers and boxes destroy what they build exactly once,
 * also when a copy throws halfway. The fixture records the live count before each test and
 * compares it afterwards, while the tests check exact counts along the way. Those counts also
 * reveal sharing: an operation that only shares nodes leaves the number of live elements
 * unchanged.
 */
#include "Counted.h"
#include "platform/persistent/box.h"
#include "platform/persistent/flex_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using Flex = immer::flex_vector<Counted>;

Flex counted (int n)
{
    Flex v;
    for (int i = 0; i < n; ++i)
        v = v.push_back (Counted (i));
    return v;
}

// Every element built is destroyed once, whatever was done in between.
struct ElementLifetime : ::testing::Test
{
    // Disarms the throwing copy first, then takes the baseline that all expected counts in the
    // tests are added to.
    void SetUp() override
    {
        Counted::copiesUntilThrow = -1;
        liveBefore = Counted::live;
        Counted::doubleDestructions = 0;
    }
    // Runs after the test body's locals are destroyed, so the live count has to be back at the
    // baseline.
    void TearDown() override
    {
        Counted::copiesUntilThrow = -1;
        EXPECT_EQ (Counted::live.load(), liveBefore);
        EXPECT_EQ (Counted::doubleDestructions.load(), 0);
    }
    long liveBefore = 0;
};

// The shape of a mapping: vectors of structs holding vectors, boxes and shared data.
struct Point
{
    immer::box<Counted> info;
    std::shared_ptr<Counted> data;
    int id = 0;
    bool operator== (const Point&) const = default;
};

struct Group
{
    immer::vector<Point> points;
    bool visible = true;
    bool operator== (const Group&) const = default;
};

struct Layer
{
    immer::vector<Group> groups;
    immer::box<std::string> name;
    bool operator== (const Layer&) const = default;
};

// The vector member names TreeNode while it is still incomplete, so immer::vector must accept an
// incomplete element type here.
struct TreeNode
{
    immer::vector<TreeNode> children;
    Counted label;
};

// Ids stay distinct between layers as long as a group has fewer than 1000 points: seed 2 and p = 7
// give 2007.
Layer makeLayer (int seed, int groups, int points)
{
    Layer layer{{}, std::string ("layer " + std::to_string (seed))};
    for (int g = 0; g < groups; ++g)
    {
        Group group;
        for (int p = 0; p < points; ++p)
            group.points = group.points.push_back (
                Point{Counted (p), std::make_shared<Counted> (seed), seed * 1000 + p});
        layer.groups = layer.groups.push_back (group);
    }
    return layer;
}

} // namespace

TEST_F (ElementLifetime, EveryOperationDestroysEachElementOnce)
{
    auto v = counted (1500);
    auto w = counted (700);
    {
        auto results = std::vector<Flex>{
            v.set (3, Counted (-1)),
            v.update (1400, [] (const Counted& c) { return Counted (c.value + 1); }),
            v.push_back (Counted (9)),
            v.push_front (Counted (8)),
            v.insert (750, Counted (7)),
            v.erase (10),
            v.erase (30, 1300),
            v.take (33),
            v.drop (65),
            v + w,
            w + v + w};
        // Entry 9 is v + w, so 1500 + 700 elements.
        EXPECT_EQ (results[9].size(), 2200u);
    }
    // The results are gone by now, and only the elements of v and w remain.
    EXPECT_EQ (Counted::live.load(), liveBefore + 2200);
}

TEST_F (ElementLifetime, FailedCopyLeavesNothingBehindAndTheOriginalIntact)
{
    auto v = counted (300);
    auto w = counted (45);
    auto before = std::vector<Counted> (v.begin(), v.end());

    // The number is how many copies succeed before one throws: 0 refuses the first copy, 5 lets
    // five through and refuses the sixth. The values place the failure at different depths of a
    // chunk copy.
    for (long failAt : {0L, 1L, 5L, 20L, 31L, 32L, 40L})
    {
        SCOPED_TRACE (failAt);
        // An edit that makes fewer copies than failAt finishes normally, so both outcomes are
        // accepted. Disarming afterwards matters because the comparison below copies all 300
        // elements itself.
        auto attempt = [&] (auto edit)
        {
            Counted::copiesUntilThrow = failAt;
            try
            {
                (void)edit();
            }
            catch (const std::runtime_error&)
            {
            }
            Counted::copiesUntilThrow = -1;
        };
        attempt ([&] { return v.set (100, Counted (-1)); });
        attempt ([&] { return v.push_back (Counted (-1)); });
        attempt ([&] { return v.insert (150, Counted (-1)); });
        attempt ([&] { return v.erase (17, 222); });
        attempt ([&] { return v + w; });
        attempt ([&] { return Flex (before.begin(), before.end()); });
        EXPECT_EQ (std::vector<Counted> (v.begin(), v.end()), before);
    }
    // 345 is 300 in v plus 45 in w; the plain copy in before adds another 300.
    EXPECT_EQ (Counted::live.load(), liveBefore + 345 + (long)before.size());
}

TEST_F (ElementLifetime, NestedContainersReleaseTheirContents)
{
    immer::flex_vector<Layer> layers;
    for (int l = 0; l < 5; ++l)
        layers = layers.push_back (makeLayer (l, 4, 40));
    // 5 layers * 4 groups * 40 points, each with a boxed and a shared element.
    EXPECT_EQ (Counted::live.load(), liveBefore + 1600);

    // The lambda's Layer is a copy that shares its groups, so replacing the name creates no
    // Counted and the count stays at 1600.
    auto renamed = layers.update (2,
                                  [] (Layer layer)
                                  {
                                      layer.name = std::string ("renamed");
                                      return layer;
                                  });
    EXPECT_EQ (*layers[2].name, "layer 2");
    EXPECT_EQ (*renamed[2].name, "renamed");
    EXPECT_EQ (&renamed[2].groups[0].points[0], &layers[2].groups[0].points[0]);
    EXPECT_EQ (Counted::live.load(), liveBefore + 1600);

    auto joined = layers + renamed;
    EXPECT_EQ (joined.size(), 10u);
    // Index 7 is the third layer of the right-hand side, after the five layers of the left.
    EXPECT_EQ (joined[7], renamed[2]);
    EXPECT_NE (joined[7], layers[2]);
}

TEST_F (ElementLifetime, RecursiveElementsRelease)
{
    TreeNode root{{}, Counted (0)};
    for (int i = 0; i < 50; ++i)
    {
        TreeNode child{{}, Counted (i)};
        for (int j = 0; j < 20; ++j)
            child.children = child.children.push_back (TreeNode{{}, Counted (j)});
        root.children = root.children.push_back (child);
    }
    // One label each for the root, its 50 children and their 1000 grandchildren.
    EXPECT_EQ (Counted::live.load(), liveBefore + 1 + 50 + 50 * 20);
}

TEST_F (ElementLifetime, BoxDestroysItsValueOnce)
{
    {
        immer::box<Counted> a{Counted (1)};
        auto b = a;
        auto c = a.update ([] (const Counted& x) { return Counted (x.value + 1); });
        a = c;
        // b still holds value 1, while a and c share value 2, which makes two live elements for
        // three boxes.
        EXPECT_EQ (Counted::live.load(), liveBefore + 2);
    }
}
