/*
 * Checks how preset files are laid out on disk and found again: which folders become categories,
 * which files in them count as presets, where a save goes, and how favorites are matched and
 * loaded. The scanning tests fill a temporary Presets folder through a shared fixture, then look
 * at what PresetFolder::findPresetFiles returns through two helpers. Save targets are a table of
 * names with the expected path or a refusal. The Resources tests create a TempHome first, so the
 * folders and configuration they use lie inside it.
 */
#include "framework/core/PresetFolder.h"
#include "framework/core/Resources.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
struct PresetsFixture : ::testing::Test
{
    testing_support::TempDir dir;
    // Must stay below dir: members are initialised in declaration order and this path is built
    // from it.
    juce::File presets = dir / "Presets";

    // Makes the missing parent folders too, so one call can set up a nested path such as
    // "Keys/Deeper/Lost.pvpreset". It returns a value, so it has to use EXPECT; the ASSERT macros
    // only work in functions returning void.
    juce::File add (const juce::String& relativePath, const juce::String& text = "{}")
    {
        const auto file = presets.getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Keeps the order in which the result is iterated, because the order itself is under test.
    // Sorting here would hide a wrong one.
    std::vector<juce::String> categories() const
    {
        std::vector<juce::String> names;
        for (const auto& [name, files] : PresetFolder::findPresetFiles (presets))
            names.push_back (name);
        return names;
    }

    // The paths are relative to the presets folder, not to the category, so they show which folder
    // a file came from. An unknown category gives the same empty list as an empty one; check
    // categories() as well where the difference matters.
    std::vector<juce::String> fileNamesOf (const juce::String& category) const
    {
        const auto found = PresetFolder::findPresetFiles (presets);
        std::vector<juce::String> names;
        if (const auto it = found.find (category); it != found.end())
            for (const auto& file : it->second)
                names.push_back (file.getRelativePathFrom (presets));
        std::sort (names.begin(), names.end());
        return names;
    }
};

using Names = std::vector<juce::String>;
} // namespace

// Only the last extension is dropped: "Lead.v2.bak" loses ".bak" and keeps ".v2".
TEST (PresetCategoryName, DropsTheFolderExtension)
{
    EXPECT_EQ (PresetFolder::getCategoryName (juce::File ("/p/Bass")), "Bass");
    EXPECT_EQ (PresetFolder::getCategoryName (juce::File ("/p/Bass.old")), "Bass");
    EXPECT_EQ (PresetFolder::getCategoryName (juce::File ("/p/Lead.v2.bak")), "Lead.v2");
}

TEST_F (PresetsFixture, CategoriesAreInCodePointOrder)
{
    for (auto* name : {"pads", "Zed", "Keys", "Bass"})
        ASSERT_TRUE (presets.getChildFile (name).createDirectory());

    // Upper case sorts before lower case by code point: 'Z' is 90 and 'p' is 112, so "Zed"
    // precedes "pads". A case-blind order would put "pads" between "Keys" and "Zed".
    EXPECT_EQ (categories(), (Names{"Bass", "Keys", "Zed", "pads"}));
}

TEST_F (PresetsFixture, EmptyCategoryFolderIsAnEmptyCategoryAndMissingFolderHasNone)
{
    // Nothing has created the presets folder yet, and searching it gives an empty result instead
    // of an error.
    EXPECT_TRUE (PresetFolder::findPresetFiles (presets).empty());
    ASSERT_TRUE (presets.getChildFile ("Empty").createDirectory());
    EXPECT_EQ (categories(), (Names{"Empty"}));
    EXPECT_TRUE (fileNamesOf ("Empty").empty());
}

TEST_F (PresetsFixture, FolderWithAnExtensionNamesItsCategoryWithout)
{
    add ("Bass.old/Sub.pvpreset");
    EXPECT_EQ (categories(), (Names{"Bass"}));
    // The category key loses ".old", but the file found keeps its real folder, so it can still be
    // opened.
    EXPECT_EQ (fileNamesOf ("Bass"), (Names{"Bass.old/Sub.pvpreset"}));
}

// Two folders can shorten to the same category name. Their files are not merged: the later folder
// replaces the earlier one, so "Bass.old" hides what "Bass.new" holds.
TEST_F (PresetsFixture, LaterFolderInCaseBlindOrderWinsItsCategory)
{
    add ("Bass.new/New.pvpreset");
    add ("Bass.old/Old.pvpreset");
    EXPECT_EQ (fileNamesOf ("Bass"), (Names{"Bass.old/Old.pvpreset"}));

    // Case-blind, "Keys.B" follows "Keys.a"; by code point it would come first.
    add ("Keys.a/A.pvpreset");
    add ("Keys.B/B.pvpreset");
    EXPECT_EQ (fileNamesOf ("Keys"), (Names{"Keys.B/B.pvpreset"}));
}

TEST_F (PresetsFixture, OnlyPresetFilesDirectlyInCategoriesAreFound)
{
    // Lies beside the category folders, not in one, so it belongs to no category.
    add ("Grand.pvpreset");
    add ("Keys/Grand.PVPRESET");
    add ("Keys/.Hidden.pvpreset");
    add ("Keys/notes.txt");
    // The last extension is ".bak", so the ".pvpreset" before it does not count.
    add ("Keys/Grand.pvpreset.bak");
    add ("Keys/Deeper/Lost.pvpreset");
    ASSERT_TRUE (presets.getChildFile ("Keys/Folder.pvpreset").createDirectory());
    // A pipe has the right name but is no regular file. Opening one to read would block until
    // something writes to it.
    ASSERT_EQ (
        ::mkfifo (presets.getChildFile ("Keys/Pipe.pvpreset").getFullPathName().toRawUTF8(), 0644),
        0);
    // A link to an existing file is listed under the link's own name. The dangling one below has
    // the right extension too, but "Keys/Gone" does not exist, so it is left out.
    ASSERT_TRUE (presets.getChildFile ("Keys/Grand.PVPRESET")
                     .createSymbolicLink (presets.getChildFile ("Keys/Linked.pvpreset"), false));
    ASSERT_TRUE (presets.getChildFile ("Keys/Gone")
                     .createSymbolicLink (presets.getChildFile ("Keys/Dangling.pvpreset"), false));

    EXPECT_EQ (categories(), (Names{"Keys"}));
    EXPECT_EQ (fileNamesOf ("Keys"),
               (Names{"Keys/.Hidden.pvpreset", "Keys/Grand.PVPRESET", "Keys/Linked.pvpreset"}));
}

TEST_F (PresetsFixture, TemporaryFilesThatSavesLeftBehindAreNotPresets)
{
    add ("Keys/Grand.pvpreset");
    // What juce::File::replaceWithText left when a save failed or the program died.
    add ("Keys/.Grand_temp1a2b3c4d.pvpreset", "{\"name\": \"Gr");
    // The names skipped start with a dot and have "_temp" plus hex digits before the extension, in
    // either case. The three below each miss one part: no digits at all, an 'o' that is not a hex
    // digit, and no leading dot.
    add ("Keys/.Grand_tempF00.PVPRESET");
    // Hidden presets whose names only look like it are still presets.
    add ("Keys/.Grand_temp.pvpreset");
    add ("Keys/.Grand_tempo.pvpreset");
    add ("Keys/_temp12.pvpreset");

    EXPECT_EQ (fileNamesOf ("Keys"),
               (Names{"Keys/.Grand_temp.pvpreset", "Keys/.Grand_tempo.pvpreset",
                      "Keys/Grand.pvpreset", "Keys/_temp12.pvpreset"}));
}

// -------------------------------------------------------------------------------------------

struct SaveTarget
{
    const char* category;
    const char* name;
    const char* file; // relative to the presets folder; null when refused
};

class SaveTargets : public ::testing::TestWithParam<SaveTarget>
{
};

// A null file in the table means the pair must be refused with std::invalid_argument; otherwise
// the whole path has to match.
TEST_P (SaveTargets, AreOnePathComponentEachBelowThePresetsFolder)
{
    const auto& t = GetParam();
    const juce::File presets ("/home/u/Presets");
    if (t.file != nullptr)
        EXPECT_EQ (PresetFolder::getSaveFile (presets, t.category, t.name),
                   presets.getChildFile (t.file));
    else
        EXPECT_THROW (PresetFolder::getSaveFile (presets, t.category, t.name),
                      std::invalid_argument);
}

// The category is used as given, so "Bass.old" keeps its extension here. A name of ".." is
// accepted because the extension turns it into the plain file name "...pvpreset", while a category
// gets no extension and so may not be "." or "..". The "./" in the expected "~root" path stops
// getChildFile from reading the tilde as a home folder.
INSTANTIATE_TEST_SUITE_P (
    Names, SaveTargets,
    ::testing::Values (SaveTarget{"Bass", "Sub", "Bass/Sub.pvpreset"},
                       SaveTarget{"Bass.old", "..", "Bass.old/...pvpreset"},
                       SaveTarget{"~root", "~x", "./~root/~x.pvpreset"},
                       SaveTarget{"Bass", "a/b", nullptr}, SaveTarget{"Bass", "/tmp/x", nullptr},
                       SaveTarget{"a/b", "Sub", nullptr}, SaveTarget{".", "Sub", nullptr},
                       SaveTarget{"..", "Sub", nullptr}, SaveTarget{"", "Sub", nullptr}));

// -------------------------------------------------------------------------------------------

TEST_F (PresetsFixture, FavoriteEntriesNameFilesByExactRelativePath)
{
    juce::ValueTree favorites ("favorites");
    favorites.appendChild (juce::ValueTree ("favorite", {{"path", "Keys/Grand.pvpreset"}}),
                           nullptr);
    // An entry without a path must be tolerated and match nothing.
    favorites.appendChild (juce::ValueTree ("favorite"), nullptr);

    // No such file is created, so the match rests on the path alone. It is case-sensitive, as the
    // lower-case spelling below shows.
    const auto grand = presets.getChildFile ("Keys/Grand.pvpreset");
    EXPECT_TRUE (PresetFolder::isFavorite (favorites, presets, grand));
    EXPECT_FALSE (PresetFolder::isFavorite (favorites, presets,
                                            presets.getChildFile ("keys/grand.pvpreset")));
    EXPECT_FALSE (PresetFolder::isFavorite (favorites, presets,
                                            presets.getChildFile ("Keys/Other.pvpreset")));
}

// -------------------------------------------------------------------------------------------

TEST (ResourcesPresets, PresetsFolderIsMadeInTheDataFolderAndMadeAgainWhenRemoved)
{
    testing_support::TempHome home;
    Resources resources;
    const auto folder = resources.getPresetsFolder();
    EXPECT_EQ (folder, Resources::getDataFolder().getChildFile ("Presets"));
    EXPECT_TRUE (folder.isDirectory());

    // Removes the data folder along with Presets, so the next call has to make both again.
    folder.getParentDirectory().deleteRecursively();
    EXPECT_TRUE (resources.getPresetsFolder().isDirectory());
}

TEST (ResourcesPresets, FavoritesComeFromTheStoredXmlOnceAndAreShared)
{
    testing_support::TempHome home;
    const auto config = home.getConfigHome().getChildFile ("palvex/quorlin piano lite/config");
    ASSERT_TRUE (config.getParentDirectory().createDirectory());
    // Has to be written before getFavoritesTree is first called, since the tree is read only once.
    ASSERT_TRUE (config.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="favorites">
    <favorites>
      <favorite path="Keys/Grand.pvpreset"/>
      <favorite path="Bass/Sub.pvpreset"/>
    </favorites>
  </VALUE>
</PROPERTIES>
)"));

    Resources resources;
    // A ValueTree is a handle to shared data, so a change made through this copy shows in the tree
    // that Resources keeps.
    auto favorites = resources.getFavoritesTree();
    EXPECT_TRUE (favorites.hasType ("favorites"));
    ASSERT_EQ (favorites.getNumChildren(), 2);
    EXPECT_EQ (favorites.getChild (0).getType().toString(), "favorite");
    EXPECT_EQ (favorites.getChild (1).getProperty ("path").toString(), "Bass/Sub.pvpreset");

    // Later calls neither read the configuration again nor copy the tree.
    resources.getConfigFile()->setValue ("favorites", "<favorites/>");
    // Leaves one of the two entries, which tells the cases apart: reading the configuration again
    // would give 0, a separate copy would still give 2.
    favorites.removeChild (0, nullptr);
    EXPECT_EQ (resources.getFavoritesTree().getNumChildren(), 1);
    EXPECT_EQ (resources.getFavoritesTree(), favorites);
}

TEST (ResourcesPresets, MissingOrBrokenFavoritesGiveAnEmptyTree)
{
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not compile here. Null means that nothing is stored.
    for (const char* stored : {static_cast<const char*> (nullptr), "<favorites><favorite", ""})
    {
        // Made anew in each pass, because a Resources object that has loaded its favorites would
        // not look at the next value.
        testing_support::TempHome home;
        Resources resources;
        if (stored != nullptr)
            resources.getConfigFile()->setValue ("favorites", stored);

        const auto favorites = resources.getFavoritesTree();
        EXPECT_TRUE (favorites.hasType ("favorites"));
        EXPECT_EQ (favorites.getNumChildren(), 0);
    }
}
