/*
 * Checks how a path sent by a page becomes a file: PresetFolder::resolvePagePath gives a file or
 * folder that exists inside the presets folder, or nothing. SetUp builds a small tree with links
 * that lead inside and outside, and a table runs one path at a time against it. A separate test
 * makes the presets folder itself a link.
 */
#include "framework/core/PresetFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
struct PagePath
{
    const char* path;
    const char* resolved; // relative to the presets folder; nullptr for nothing
};

class PresetPagePaths : public ::testing::TestWithParam<PagePath>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE (presets.getChildFile ("Keys").createDirectory());
        ASSERT_TRUE (presets.getChildFile ("Keys/Bright.pvpreset").replaceWithText ("{}"));
        // Not getChildFile, which would take "~Odd" for someone's home folder.
        ASSERT_TRUE (
            juce::File (presets.getFullPathName() + "/~Odd/Name.pvpreset").create().wasOk());
        // Really exists, so a path leading here is refused for where it lies and not because it is
        // missing.
        ASSERT_TRUE (outside.replaceWithText ("{}"));
        ASSERT_TRUE (outside.createSymbolicLink (presets.getChildFile ("Keys/Out.pvpreset"), true));
        ASSERT_TRUE (presets.getChildFile ("Keys/Bright.pvpreset")
                         .createSymbolicLink (presets.getChildFile ("Keys/In.pvpreset"), true));
        // Links to the parent of the presets folder, so "Up/outside.pvpreset" leaves it without
        // any ".." in the text.
        ASSERT_TRUE (home.getFile().createSymbolicLink (presets.getChildFile ("Up"), true));
    }

    // Declared first because the two paths below are built from it.
    testing_support::TempDir home;
    juce::File presets = home / "Presets";
    juce::File outside = home / "outside.pvpreset";
};

TEST_P (PresetPagePaths, StayInsideThePresetsFolder)
{
    const auto resolved =
        PresetFolder::resolvePagePath (presets, juce::String::fromUTF8 (GetParam().path));
    if (GetParam().resolved == nullptr)
    {
        // The message is only evaluated when the expectation fails, which is when resolved holds a
        // value to dereference.
        EXPECT_FALSE (resolved.has_value()) << resolved->getFullPathName();
        return;
    }
    ASSERT_TRUE (resolved.has_value());
    // The folder itself is compared without a trailing slash, hence the separate case.
    EXPECT_EQ (resolved->getFullPathName(),
               juce::String (GetParam().resolved).isEmpty()
                   ? presets.getFullPathName()
                   : presets.getFullPathName() + "/" + GetParam().resolved);
}

// Dots and doubled slashes are fine as long as the result stays inside:
// "Keys/./../Keys/Bright.pvpreset" goes up one level and back down. "Keys/../../outside.pvpreset"
// goes up one level too many.
INSTANTIATE_TEST_SUITE_P (
    Paths, PresetPagePaths,
    ::testing::Values (
        PagePath{"Keys/Bright.pvpreset", "Keys/Bright.pvpreset"},
        PagePath{"Keys/./../Keys/Bright.pvpreset", "Keys/Bright.pvpreset"},
        PagePath{"Keys/In.pvpreset", "Keys/In.pvpreset"}, // a link inside stays the link
        PagePath{"Keys/", "Keys"}, PagePath{"./Keys//Bright.pvpreset", "Keys/Bright.pvpreset"},
        PagePath{"Keys", "Keys"}, PagePath{"", ""},
        PagePath{"~Odd/Name.pvpreset", nullptr}, // read as a home folder
        PagePath{"Keys/Missing.pvpreset", nullptr}, PagePath{"Keys/Out.pvpreset", nullptr},
        PagePath{"Up/outside.pvpreset", nullptr}, PagePath{"../outside.pvpreset", nullptr},
        PagePath{"Keys/../../outside.pvpreset", nullptr}, PagePath{"/etc/passwd", nullptr},
        PagePath{"~/outside.pvpreset", nullptr}, PagePath{"..", nullptr}));

TEST (PresetPagePath, AFolderThatIsItselfALinkStillHoldsItsPresets)
{
    // The presets folder may lie below a linked folder (as /var on a Mac): paths are given
    // as the folder is spelled.
    testing_support::TempDir home;
    const auto real = home / "real";
    ASSERT_TRUE (real.getChildFile ("Keys").createDirectory());
    ASSERT_TRUE (real.getChildFile ("Keys/A.pvpreset").replaceWithText ("{}"));
    const auto linked = home / "linked";
    ASSERT_TRUE (real.createSymbolicLink (linked, true));

    const auto resolved = PresetFolder::resolvePagePath (linked, "Keys/A.pvpreset");
    ASSERT_TRUE (resolved.has_value());
    // Expects the link's spelling; a result below "real" would break the relative path checked
    // next.
    EXPECT_EQ (*resolved, linked.getChildFile ("Keys/A.pvpreset"));
    EXPECT_EQ (resolved->getRelativePathFrom (linked), "Keys/A.pvpreset");
}
} // namespace
