/*
 * Checks the value tree that JSON parsing and the create functions build: how objects, arrays and
 * primitives are stored, read, copied, viewed and compared, and which error a wrong use throws.
 * The plain tests build their own values, member by member or with parse. The misuse cases at the
 * end share constant values and run one operation each through a parameterised test that compares
 * the thrown text. A case that has to modify a shared value does so on a temporary copy, so the
 * cases don't depend on their order.
 */
#include "platform/choc/Json.h"
#include "tests/platform/choc/ValuePrinter.h"
#include "platform/choc/Value.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace value = choc::value;
using choc::json::parse;
using choc::json::toString;

namespace
{
// Holds four kinds at fixed positions: an int32 at 0, a float32 at 1, a string at 2 and a bool at
// 3. Tests below rely on these positions as well as on the names.
value::Value makeSoundPoint()
{
    auto point = value::createObject ("SoundPoint");
    point.addMember ("soundID", 12);
    point.addMember ("gain", 0.5f);
    point.addMember ("path", "a.wav");
    point.addMember ("loaded", true);
    return point;
}
} // namespace

TEST (Value, ObjectKeepsTypeNameAndMembersInOrder)
{
    auto point = makeSoundPoint();

    EXPECT_TRUE (point.isObject());
    EXPECT_EQ (point.getObjectTypeName(), "SoundPoint");
    // Fatal on a mismatch, because the loop below indexes the four expected names by the object's
    // own size.
    ASSERT_EQ (point.size(), 4u);

    const std::vector<std::string> expectedNames{"soundID", "gain", "path", "loaded"};
    for (uint32_t i = 0; i < point.size(); ++i)
        EXPECT_EQ (point.getObjectMemberAt (i).name, expectedNames[i]);

    EXPECT_EQ (point["soundID"].getInt32(), 12);
    EXPECT_EQ (point["gain"].getFloat32(), 0.5f);
    EXPECT_EQ (point["path"].getString(), "a.wav");
    EXPECT_TRUE (point["loaded"].getBool());
    // An object also takes a position, which gives the member's value: soundID is 0, gain is 1,
    // path is 2.
    EXPECT_EQ (point[2].getString(), "a.wav");
}

TEST (Value, MissingMemberIsVoidAndLookupIsExact)
{
    auto point = makeSoundPoint();

    EXPECT_TRUE (point["missing"].isVoid());
    EXPECT_TRUE (point["SoundID"].isVoid());
    EXPECT_TRUE (point.hasObjectMember ("gain"));
    EXPECT_FALSE (point.hasObjectMember ("Gain"));
    // A void value has nothing to convert, so the cast returns its fallback 7. An exact getter
    // throws on the wrong kind instead, as the misuse cases show.
    EXPECT_EQ (point["missing"].castToType<int32_t> (7), 7);
}

TEST (Value, AddingAMemberTwiceReplacesItsValueInPlace)
{
    auto point = makeSoundPoint();
    // The new value may be of another kind: gain turns from float32 into a string, yet stays at
    // position 1 and the size stays 4.
    point.addMember ("gain", "loud");

    ASSERT_EQ (point.size(), 4u);
    EXPECT_EQ (point.getObjectMemberAt (1).name, "gain");
    EXPECT_EQ (point["gain"].getString(), "loud");
}

TEST (Value, IterationYieldsArrayElementsAndObjectMemberValuesInOrder)
{
    auto list = value::createEmptyArray();
    for (int i = 0; i < 5; ++i)
        list.addArrayElement (i * 10);

    std::vector<int32_t> seen;
    for (auto element : list)
        seen.push_back (element.getInt32());
    EXPECT_EQ (seen, (std::vector<int32_t>{0, 10, 20, 30, 40}));

    // The names are deliberately out of alphabetical order: storage sorted by name would yield 1,
    // 2, 3 instead of 2, 1, 3.
    auto object = value::createObject ("T", "b", 2, "a", 1, "c", 3);
    seen.clear();
    for (auto member : object)
        seen.push_back (member.getInt32());
    EXPECT_EQ (seen, (std::vector<int32_t>{2, 1, 3}));
}

TEST (Value, PrimitivesBecomeTheMatchingKinds)
{
    EXPECT_TRUE (value::Value (5).isInt32());
    EXPECT_TRUE (value::Value (int64_t{5}).isInt64());
    EXPECT_TRUE (value::Value (5u).isInt64()); // uint32 does not fit an int32
    EXPECT_TRUE (value::Value (0.5f).isFloat32());
    EXPECT_TRUE (value::Value (0.5).isFloat64());
    EXPECT_TRUE (value::Value (true).isBool());
    EXPECT_TRUE (value::Value ("text").isString()); // not the bool a pointer converts to
    EXPECT_TRUE (value::Value (std::string ("text")).isString());
    EXPECT_TRUE (value::Value().isVoid());
    EXPECT_TRUE (value::Value (nullptr).isVoid());
    // isInt accepts a 64-bit integer and isFloat a 32-bit float, where the exact checks above tell
    // the widths apart.
    EXPECT_TRUE (value::createInt64 (3).isInt());
    EXPECT_TRUE (value::createFloat32 (3).isFloat());
}

TEST (Value, CopiesAreDeep)
{
    auto original = value::createObject ("Layer", "name", "piano");
    original.addMember ("points", value::createEmptyArray());

    auto copy = original;
    // Replacing a member and adding one are both tried on the copy; the original must keep "piano"
    // and its two members, name and points.
    copy.addMember ("name", "organ");
    copy.addMember ("extra", 1);

    EXPECT_EQ (original["name"].getString(), "piano");
    EXPECT_EQ (original.size(), 2u);
    EXPECT_EQ (copy["name"].getString(), "organ");

    // Indexing gives a view into the original, but building a Value from that view copies the
    // array, so the append reaches the copy alone: sizes 0 and 1.
    value::Value fromView = original["points"];
    fromView.addArrayElement (1);
    EXPECT_EQ (original["points"].size(), 0u);
    EXPECT_EQ (fromView.size(), 1u);
}

TEST (Value, AssigningAPartOfItselfKeepsThatPart)
{
    auto v = parse (R"({"outer": {"inner": [1, 2, 3]}})");
    // The right side is a view into the very tree that the assignment replaces, so its content has
    // to be secured before the old tree is released.
    v = v["outer"]["inner"];
    EXPECT_EQ (toString (v), "[1, 2, 3]");

    auto w = parse (R"({"a": [true]})");
    // The same hazard while growing: the added value is a view into the object that receives it,
    // and b must end up with the content of a.
    w.addMember ("b", w["a"]);
    EXPECT_EQ (toString (w), R"({"a": [true], "b": [true]})");
}

TEST (Value, ViewsStayValidWhileTheValueGrowsAndMoves)
{
    auto list = value::createEmptyArray();
    list.addArrayElement ("first");
    // Taken while the list has one element. The appends that follow must neither move that element
    // nor leave the list's view with an outdated size: 1 + 1000 gives 1001.
    auto firstView = list[0];
    auto listView = list.getView();

    for (int i = 0; i < 1000; ++i)
        list.addArrayElement (i);

    std::vector<value::Value> holder;
    // The Value object itself now changes its address, here and again when the vector reallocates.
    // The views must therefore depend on the content, not on the Value object they were taken
    // from.
    holder.push_back (std::move (list));
    for (int i = 0; i < 100; ++i)
        holder.push_back (value::Value (i)); // reallocates the holder

    EXPECT_EQ (firstView.getString(), "first");
    EXPECT_EQ (listView.size(), 1001u);
    EXPECT_TRUE (list.isVoid()); // what a move leaves behind
}

TEST (Value, CreateObjectTakesNameValuePairs)
{
    // After the type name, arguments alternate between a member's name and its value, and each
    // value keeps its own kind. A void Value is accepted as a member too.
    auto response = value::createObject ("Response", "status", "ok", "data", value::Value(),
                                         "count", int64_t{3}, "ratio", 0.25);

    EXPECT_EQ (response.getObjectTypeName(), "Response");
    EXPECT_EQ (response["status"].getString(), "ok");
    EXPECT_TRUE (response["data"].isVoid());
    EXPECT_EQ (response["count"].getInt64(), 3);
    EXPECT_EQ (response["ratio"].getFloat64(), 0.25);
}

TEST (Value, ElementTypeAndOffsetDescribesAPosition)
{
    // The offset counts elements, not bytes: position 1, right after a string, has offset 1. A
    // JSON number with a fraction becomes a float64.
    auto args = parse (R"(["uid", 0.5, true])");
    auto second = args.getType().getElementTypeAndOffset (1);

    EXPECT_TRUE (second.elementType.isFloat64());
    EXPECT_EQ (second.offset, 1u);
    EXPECT_TRUE (args.getType().getElementTypeAndOffset (0).elementType.isString());
    EXPECT_EQ (args.getType().getNumElements(), 3u);
}

TEST (Value, EqualityIsDeep)
{
    // The two texts differ in spacing alone. The checks after it show what does count: member
    // order, the width of a number, and the type name even of empty objects.
    EXPECT_EQ (parse (R"({"a": [1, {"b": null}]})"), parse (R"({"a":[1,{"b":null}]})"));
    EXPECT_NE (parse (R"({"a": 1, "b": 2})"), parse (R"({"b": 2, "a": 1})"));
    EXPECT_NE (value::Value (1), value::Value (int64_t{1}));
    EXPECT_NE (value::createObject ("A"), value::createObject ("B"));

    const auto v = parse ("[1]");
    EXPECT_TRUE (v.getView() == v);
    EXPECT_FALSE (v == v[0]); // an array is not its only element
    // JSON integers are parsed as int64, so the comparison needs an int64 too; an int32 1 would be
    // unequal, as shown above.
    EXPECT_TRUE (v[0] == value::Value (int64_t{1}));
}

namespace
{
// One wrong use: the operation must throw a value error whose whole text equals expectedError. The
// what text also becomes the test's name.
struct Misuse
{
    const char* what;
    std::function<void()> operation;
    const char* expectedError;
};

// At namespace scope, so the case lambdas can use these without capturing them, and const, so that
// a case which appends or adds must copy first.
const value::Value anArray = parse ("[1, 2, 3]");
const value::Value anObject = parse (R"({"a": 1})");
const value::Value aString = value::createString ("text");
const value::Value anInt = value::createInt32 (4);
const value::Value aBool = value::createBool (true);
const value::Value aVoid;

class ValueMisuse : public ::testing::TestWithParam<Misuse>
{
};
} // namespace

TEST_P (ValueMisuse, ThrowsTheValueErrorWithItsText)
{
    // FAIL returns from the test when the operation throws nothing. An exception of another type
    // isn't caught here, and GoogleTest reports it as a failure.
    try
    {
        GetParam().operation();
        FAIL() << "no error";
    }
    catch (const value::Error& e)
    {
        // Reading the text through the base class proves that code which catches std::exception
        // gets the same message.
        const std::exception& asStd = e;
        EXPECT_STREQ (asStd.what(), GetParam().expectedError);
    }
}

// The expected text depends on the access as well as on the kind. For void, a position gives
// "doesn't have sub-elements" but a name gives "not an object"; for a number, a position gives
// "Invalid type".
INSTANTIATE_TEST_SUITE_P (
    Operations, ValueMisuse,
    ::testing::Values (
        Misuse{"size of void", [] { (void)aVoid.size(); }, "This type doesn't have sub-elements"},
        Misuse{"index into void", [] { (void)aVoid[0]; }, "This type doesn't have sub-elements"},
        Misuse{"iterate void", [] { (void)aVoid.begin(); }, "This type doesn't have sub-elements"},
        Misuse{"element type of void", [] { (void)aVoid.getType().getElementTypeAndOffset (0); },
               "This type doesn't have sub-elements"},
        Misuse{"iterate a number",
               []
               {
                   // The error has to come from the iteration itself; the body just marks e as
                   // used.
                   for (auto e : anInt)
                       (void)e;
               },
               "Invalid type"},
        Misuse{"iterate a string",
               []
               {
                   for (auto e : aString)
                       (void)e;
               },
               "Invalid type"},
        Misuse{"iterate a bool",
               []
               {
                   for (auto e : aBool)
                       (void)e;
               },
               "Invalid type"},
        Misuse{"size of a string", [] { (void)aString.size(); }, "Invalid type"},
        Misuse{"index into a number", [] { (void)anInt[0]; }, "Invalid type"},
        Misuse{"exact read of another kind", [] { (void)anInt.getFloat64(); }, "Invalid type"},
        Misuse{"append to an object", [] { value::Value (anObject).addArrayElement (1); },
               "Invalid type"},
        Misuse{"index past the end", [] { (void)anArray[3]; }, "Index out of range"},
        Misuse{"member past the end", [] { (void)anObject[1]; }, "Index out of range"},
        Misuse{"element type past the end",
               [] { (void)anArray.getType().getElementTypeAndOffset (3); }, "Index out of range"},
        Misuse{"member at past the end", [] { (void)anObject.getObjectMemberAt (1); },
               "Index out of range"},
        Misuse{"member of an array", [] { (void)anArray["a"]; }, "This type is not an object"},
        Misuse{"member of void", [] { (void)aVoid["a"]; }, "This type is not an object"},
        Misuse{"member of a string", [] { (void)aString["a"]; }, "This type is not an object"},
        Misuse{"has member on a number", [] { (void)anInt.hasObjectMember ("a"); },
               "This type is not an object"},
        Misuse{"type name of an array", [] { (void)anArray.getObjectTypeName(); },
               "This type is not an object"},
        Misuse{"add member to an array", [] { value::Value (anArray).addMember ("a", 1); },
               "This type is not an object"},
        Misuse{"text of a number", [] { (void)anInt.getString(); }, "Value is not a string"},
        Misuse{"text of void", [] { (void)aVoid.get<std::string>(); }, "Value is not a string"}),
    [] (const auto& info)
    {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "size
        // of void" becomes size_of_void. Names must be unique after this replacement. The cast
        // matters because isalnum is undefined for negative characters.
        std::string name;
        for (const char* c = info.param.what; *c != 0; ++c)
            name += std::isalnum ((unsigned char)*c) ? *c : '_';
        return name;
    });
