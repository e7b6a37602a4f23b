/*
 * Checks a RecentMappings list from three sides: the entries it holds, the JSON value it hands
 * out, and the text that has reached the configuration file on disk. A last test covers the JSON
 * form of a single MappingDef. The list tests share a fixture that sets the list on top of
 * LibraryHome's temporary home and configuration, while the MappingDef test needs just a temporary
 * directory.
 */
#include "library/mappings/RecentMappings.h"

#include "platform/choc/Json.h"
#include "tests/library/mappings/MappingsTestSupport.h"

#include <gtest/gtest.h>

using namespace mappings_testing;

namespace
{
struct Recent : LibraryHome
{
    // Built after the base class's home and resources and destroyed before them, so the
    // configuration outlives the list.
    RecentMappings recent;

    sampler2::MappingDef entry (const juce::String& fileName, std::string name = "piano")
    {
        return {folder (fileName), std::move (name)};
    }

    std::vector<juce::String> fileNames()
    {
        std::vector<juce::String> names;
        for (const auto& e : recent.entries)
            names.push_back (e.file.getFileName());
        return names;
    }

    /** What the configuration file on disk holds under "recentMappings". */
    juce::String stored()
    {
        // Opens the file afresh instead of asking config(), so a value that is still waiting in
        // memory to be saved does not show up here.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return juce::PropertiesFile (config().getFile(), options).getValue ("recentMappings");
    }
};
} // namespace

TEST_F (Recent, KeepsTenDistinctFilesNewestFirst)
{
    // Twelve additions, m0 to m11, are two more than the list keeps, so the oldest two, m0 and m1,
    // drop off the end.
    for (int i = 0; i < 12; ++i)
        recent.addRecentMapping (entry ("m" + juce::String (i) + ".sm2"));
    EXPECT_EQ (fileNames(),
               (std::vector<juce::String>{"m11.sm2", "m10.sm2", "m9.sm2", "m8.sm2", "m7.sm2",
                                          "m6.sm2", "m5.sm2", "m4.sm2", "m3.sm2", "m2.sm2"}));

    // m5 stands seventh at this point. Adding it again moves it to the front under its new name,
    // and as the length stays at ten, m2 keeps its place at the end.
    recent.addRecentMapping (entry ("m5.sm2", "renamed"));
    EXPECT_EQ (fileNames(),
               (std::vector<juce::String>{"m5.sm2", "m11.sm2", "m10.sm2", "m9.sm2", "m8.sm2",
                                          "m7.sm2", "m6.sm2", "m4.sm2", "m3.sm2", "m2.sm2"}));
    EXPECT_EQ (recent.entries.front().name, "renamed");

    // Paths are exact: a file named in another letter case is another file.
    recent.addRecentMapping (entry ("M5.sm2"));
    EXPECT_EQ (fileNames()[0], "M5.sm2");
    EXPECT_EQ (fileNames()[1], "m5.sm2");
}

TEST_F (Recent, StoresTheExactJsonTextAtOnce)
{
    recent.addRecentMapping (entry ("a.sm2", "first"));
    recent.addRecentMapping (entry ("b \"quoted\".sm2", "second"));
    const auto a = folder ("a.sm2").getFullPathName();
    const auto b = folder ("b \"quoted\".sm2").getFullPathName().replace ("\"", "\\\"");
    const auto expected = "[{\"path\": \"" + b + "\", \"name\": \"second\"}, {\"path\": \"" + a +
                          "\", \"name\": \"first\"}]";
    EXPECT_EQ (stored(), expected);
    EXPECT_EQ (juce::String (choc::json::toString (recent.getRecentMappingsValue())), expected);

    recent.clearRecentMappings();
    // Clearing writes an empty array instead of leaving the old text behind.
    EXPECT_EQ (stored(), "[]");
    EXPECT_TRUE (recent.getRecentMappingsValue().isArray());
}

TEST (MappingDef, WritesPathNameAndAvailability)
{
    testing_support::TempDir dir;
    const auto there = dir / "there.sm2";
    // The file must really exist for "available" to be true; gone.sm2 is never created. With
    // getState (false) the member is left out altogether.
    ASSERT_TRUE (there.create());
    EXPECT_EQ (choc::json::toString (sampler2::MappingDef{there, "piano"}.getState (true)),
               "{\"path\": \"" + there.getFullPathName().toStdString() +
                   "\", \"name\": \"piano\", \"available\": true}");
    EXPECT_EQ (choc::json::toString (sampler2::MappingDef{dir / "gone.sm2", "x"}.getState (true)),
               "{\"path\": \"" + (dir / "gone.sm2").getFullPathName().toStdString() +
                   "\", \"name\": \"x\", \"available\": false}");
    EXPECT_EQ (choc::json::toString (sampler2::MappingDef{there, "piano"}.getState (false)),
               "{\"path\": \"" + there.getFullPathName().toStdString() +
                   "\", \"name\": \"piano\"}");
}
