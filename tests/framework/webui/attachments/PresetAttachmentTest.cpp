/*
 * Drives the preset functions a page can call against a real presets folder in a temporary home,
 * and checks files, parameter values, the active preset and the calls sent to the page. Tests
 * write preset files directly, let the folder's watcher catch up, then call by name with JSON
 * arguments. Paths are given relative to the presets folder, with the first folder level as the
 * category. A second fixture builds on the first and feeds paths that leave the folder, or name no
 * preset in it, to the functions that take one.
 */
#include "tests/framework/webui/attachments/StandInOpener.h"
#include "tests/support/ConnectedProcessorRig.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using testing_support::ConnectedProcessorRig;

// Each test gets a new fixture and with it a processor and presets folder of its own, so files,
// favourites and settings never carry over.
class PresetPage : public ::testing::Test
{
  protected:
    /** A preset file whose tone is the given user value. */
    juce::File writePreset (const juce::String& relativePath, const std::string& name,
                            float toneValue, const juce::File& base = {})
    {
        // Starts from the processor's current state and changes only tone, so the other parameters
        // in the file hold whatever the processor had at this moment.
        auto preset = rig.processor->createPreset (juce::String (name), false);
        for (auto& state : preset.paramStates)
            if (state.uid == "tone")
                state.value = toneValue;

        // An empty base stands for the presets folder. Another base puts the file elsewhere, which
        // the tests on paths that lead out need.
        const auto file = (base == juce::File() ? presets : base).getChildFile (relativePath);
        // Makes the category folder when it is new. These are EXPECT checks because ASSERT cannot
        // be used in a function that returns a value.
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText (choc::json::toString (preset.getState())));
        return file;
    }

    // In user units from -12 to 12, like the value in a preset file, so the two can be compared
    // directly.
    float tone() const { return rig.processor->getParameter ("tone")->getUserValue(); }

    std::string activePresetName()
    {
        const auto active = rig.callOk ("juce_getActivePreset");
        return active.isVoid() ? "none" : active["name"].getString();
    }

    // Counts exact matches of the whole text, so other calls in the same batch, such as value
    // updates, do not disturb the result.
    int countCalls (const std::vector<std::string>& texts, const std::string& text)
    {
        return (int)std::count (texts.begin(), texts.end(), text);
    }

    /** Waits for the watcher's rescans of what the test wrote, and drops what they sent. */
    void settle()
    {
        // Needed after writing files and before checking what was sent: otherwise a reload caused
        // by the test's own files would mix with the calls under test.
        testing_support::pumpMessagesFor (150);
        rig.takeCallTexts();
    }

    // Must stay above the folder, whose initialiser asks the rig for it: members are initialised
    // in the order they are declared.
    ConnectedProcessorRig rig;
    juce::File presets = rig.getPresetsFolder();
};

TEST_F (PresetPage, ListsCategoriesAndPresetsInOrderAndAsksAvailabilityOnlyOnReload)
{
    // Written out of order, Pads before Keys and Warm before Bright, so the alphabetical list
    // below cannot come from the order of writing.
    writePreset ("Pads/Soft.pvpreset", "Soft", 1.0f);
    writePreset ("Keys/Warm.pvpreset", "Warm", 2.0f);
    writePreset ("Keys/Bright.pvpreset", "Bright", 3.0f);
    writePreset ("Loose.pvpreset", "Loose", 4.0f); // not in a category: never listed
    // A text means the preset cannot be used and says why; no value means it can. Only Warm is
    // refused, so the check reaches a single record.
    rig.processor->availability = [] (Preset& p) -> Preset::Availability
    {
        if (p.name == "Warm")
            return "needs samples";
        return std::nullopt;
    };

    // Without a reload the list comes back with Warm marked available, although the function above
    // would refuse it. Only the call with true further down asks and gets the reason.
    const auto first = rig.callOk ("juce_getAvailablePresets", "[false]");
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (first.getObjectMemberAt (0).name, "Keys");
    EXPECT_EQ (first.getObjectMemberAt (1).name, "Pads");
    ASSERT_EQ (first["Keys"].size(), 2u);
    EXPECT_EQ (first["Keys"][0]["name"].getString(), "Bright");
    EXPECT_EQ (first["Keys"][0]["path"].getString(), "Keys/Bright.pvpreset");
    EXPECT_TRUE (first["Keys"][1]["available"].getBool()); // never asked

    const auto reloaded = rig.callOk ("juce_getAvailablePresets", "[true]");
    EXPECT_EQ (reloaded["Keys"][1]["name"].getString(), "Warm");
    EXPECT_FALSE (reloaded["Keys"][1]["available"].getBool());
    EXPECT_EQ (reloaded["Keys"][1]["errorString"].getString(), "needs samples");
}

TEST_F (PresetPage, AFolderWithoutCategoriesListsNothing)
{
    EXPECT_EQ (choc::json::toString (rig.callOk ("juce_getAvailablePresets", "[false]")), "{}");
    // Stepping through an empty list has to answer ok and leave no preset active.
    rig.callOk ("juce_nextPreset");
    EXPECT_EQ (activePresetName(), "none");
}

TEST_F (PresetPage, CreatingSavesQueuesAndTellsThePage)
{
    // The change makes the timer send an update for tone, which settle then drops together with
    // the rest.
    rig.processor->getParameter ("tone")->setValueAndNotifyHost (0.75f); // tone 6
    settle();

    // The arguments are name, description and category; the category becomes the folder and the
    // name the file name.
    EXPECT_TRUE (rig.callOk ("juce_createPreset", R"(["Mine", "my own", "Keys"])").isVoid());
    const auto file = presets.getChildFile ("Keys/Mine.pvpreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (choc::json::parse (file.loadFileAsString().toStdString())["description"].getString(),
               "my own");

    // Active at once, loaded by the next block.
    EXPECT_EQ (activePresetName(), "Mine");
    // The page hears of the new file at once, but of the changed preset only after a block has
    // loaded it, so presetChanged must be absent here and come once after the block.
    const auto sent = rig.takeCallTexts();
    EXPECT_EQ (countCalls (sent, "window.ui.reloadPresets();"), 1);
    EXPECT_EQ (countCalls (sent, "window.ui.presetChanged();"), 0);
    rig.processor->runBlockOnAudioThread();
    EXPECT_EQ (countCalls (rig.takeCallTexts(), "window.ui.presetChanged();"), 1);

    // No category: nothing written, queued or sent.
    EXPECT_NE (rig.callError ("juce_createPreset", R"(["Lost", "", ""])").find ("category"),
               std::string::npos);
    EXPECT_FALSE (presets.getChildFile ("Lost.pvpreset").exists());
    EXPECT_EQ (activePresetName(), "Mine");
    EXPECT_TRUE (rig.takeCallTexts().empty());
}

TEST_F (PresetPage, LoadsAFileAtOnceAndAnObjectWithoutMakingItActive)
{
    writePreset ("Keys/Bright.pvpreset", "Bright", 3.0f);
    ASSERT_TRUE (presets.getChildFile ("Keys/Broken.pvpreset").replaceWithText ("{oops"));
    settle();

    rig.callOk ("juce_loadPreset", R"(["Keys/Bright.pvpreset"])");
    EXPECT_EQ (tone(), 3.0f);
    EXPECT_EQ (activePresetName(), "Bright");
    // The exact list is possible because no messages are pumped after settle: neither the watcher
    // nor a parameter's timer can add a call in between.
    EXPECT_EQ (rig.takeCallTexts(), (std::vector<std::string>{"window.ui.presetChanged();"}));

    // A file that cannot be parsed gives an error, and the preset loaded before stays the active
    // one.
    EXPECT_FALSE (rig.callError ("juce_loadPreset", R"(["Keys/Broken.pvpreset"])").empty());
    EXPECT_EQ (activePresetName(), "Bright");

    auto object = rig.processor->createPreset ("Object", false);
    for (auto& state : object.paramStates)
        if (state.uid == "tone")
            state.value = -5.0f;
    // A preset passed as an object has no file behind it. Its values load, tone going from 3 to
    // -5, while Bright remains the active preset.
    rig.callOk ("juce_loadPresetFromString", "[" + choc::json::toString (object.getState()) + "]");
    EXPECT_EQ (tone(), -5.0f);
    EXPECT_EQ (activePresetName(), "Bright");
}

TEST_F (PresetPage, APresetThatIsNoObjectLoadsNothingAndKeepsTheMatrix)
{
    auto& matrix = rig.processor->getModMatrix();
    // One connection exists before the bad calls, so a load that cleared the matrix before
    // noticing the wrong type would show as 0 entries.
    matrix.registerSource ("lfo", "LFO");
    matrix.setConnection ("lfo", "param-tone", 0.5f, 0.0f, 0.0f, false);
    rig.processor->getParameter ("tone")->setValueAndNotifyHost (0.75f);

    // Each value is valid JSON but no object, and is wrapped as the only argument: "[]" becomes
    // "[[]]". That differs from the last check, where the list of arguments itself is empty and
    // another error is due.
    for (const auto* argument : {R"("text")", "5", "[]", "null", "true"})
    {
        EXPECT_EQ (rig.callError ("juce_loadPresetFromString", std::string ("[") + argument + "]"),
                   "This type is not an object")
            << argument;
        EXPECT_EQ (matrix.getSerializedMatrix().entries.size(), 1u) << argument;
        EXPECT_EQ (tone(), 6.0f) << argument;
    }
    EXPECT_EQ (rig.callError ("juce_loadPresetFromString", "[]"), "Index out of range");
}

TEST_F (PresetPage, StepsThroughTheAvailablePresetsAndWrapsAround)
{
    writePreset ("Keys/A.pvpreset", "A", 1.0f);
    writePreset ("Keys/B.pvpreset", "B", 2.0f);
    writePreset ("Pads/C.pvpreset", "C", 3.0f);
    settle();
    rig.callOk ("juce_getAvailablePresets", "[false]");

    // The order is A, B, C across both categories. With no preset loaded there is no position to
    // step from, and going back starts at the end.
    rig.callOk ("juce_prevPreset"); // nothing loaded yet: the last
    EXPECT_EQ (activePresetName(), "C");
    rig.callOk ("juce_nextPreset"); // from the last: the first
    EXPECT_EQ (activePresetName(), "A");
    EXPECT_EQ (tone(), 1.0f);
    rig.callOk ("juce_nextPreset");
    EXPECT_EQ (activePresetName(), "B");
    // From B the first step goes to A, and the second goes over the start to C.
    rig.callOk ("juce_prevPreset");
    rig.callOk ("juce_prevPreset"); // from the first: the last
    EXPECT_EQ (activePresetName(), "C");
    EXPECT_EQ (tone(), 3.0f);

    // The last loaded preset gone from the list: both ways give the first.
    rig.callOk ("juce_deletePreset", R"(["Pads/C.pvpreset"])");
    EXPECT_FALSE (presets.getChildFile ("Pads/C.pvpreset").exists());
    rig.callOk ("juce_prevPreset");
    EXPECT_EQ (activePresetName(), "A");
    rig.callOk ("juce_loadPreset", R"(["Keys/B.pvpreset"])");
    rig.callOk ("juce_deletePreset", R"(["Keys/B.pvpreset"])");
    // B was loaded and deleted in turn, so stepping forward loses its position in the same way and
    // also gives A.
    rig.callOk ("juce_nextPreset");
    EXPECT_EQ (activePresetName(), "A");
}

TEST_F (PresetPage, FavouritesAreAddedTwiceAndRemovedOneAtATimeWithLetterCaseCounting)
{
    writePreset ("Keys/Bright.pvpreset", "Bright", 3.0f);
    settle();
    // Asks with a reload, so the mark is read from a new list and not from one made before the
    // change.
    const auto isFavourite = [&]
    { return rig.callOk ("juce_getAvailablePresets", "[true]")["Keys"][0]["favorite"].getBool(); };

    EXPECT_FALSE (isFavourite());
    rig.callOk ("juce_favoritePreset", R"(["Keys/Bright.pvpreset", true])");
    // What is no bool counts as true here, so this adds a second entry for the same path; entries
    // are not merged.
    rig.callOk ("juce_favoritePreset", R"(["Keys/Bright.pvpreset", "not a bool"])"); // true
    EXPECT_EQ (rig.processor->getResources().getFavoritesTree().getNumChildren(), 2);

    // Removes one of the two entries. The other still marks the preset, so a page that added twice
    // has to remove twice.
    rig.callOk ("juce_favoritePreset", R"(["Keys/Bright.pvpreset", false])");
    EXPECT_TRUE (isFavourite());

    // Another spelling names no file here, so nothing is removed.
    rig.callOk ("juce_favoritePreset", R"(["keys/bright.pvpreset", false])");
    EXPECT_EQ (rig.processor->getResources().getFavoritesTree().getNumChildren(), 1);

    // The configuration holds the favourites as XML text, with the single entry left and its path
    // relative to the presets folder.
    const auto stored = rig.processor->getResources().getConfigFile()->getValue ("favorites");
    EXPECT_EQ (stored, "<favorites><favorite path=\"Keys/Bright.pvpreset\"/></favorites>");
}

TEST_F (PresetPage, TheDefaultPresetIsKeptInTheConfigurationUntilCleared)
{
    const auto file = writePreset ("Keys/Bright.pvpreset", "Bright", 3.0f);
    settle();
    auto& config = *rig.processor->getResources().getConfigFile();

    EXPECT_EQ (rig.callOk ("juce_getDefaultPreset").getString(), "");
    rig.callOk ("juce_setDefaultPreset", R"(["Keys/Bright.pvpreset"])");
    // Stored as a full path, although the page passes and receives the relative one.
    EXPECT_EQ (config.getValue ("defaultPresetPath"), file.getFullPathName());
    // The preset's content is stored beside its path, under a key of its own.
    const auto state = choc::json::parse (config.getValue ("defaultPresetState").toStdString());
    EXPECT_EQ (state["name"].getString(), "Bright");
    EXPECT_EQ (state["path"].getString(), "Keys/Bright.pvpreset");
    EXPECT_EQ (rig.callOk ("juce_getDefaultPreset").getString(), "Keys/Bright.pvpreset");

    ASSERT_TRUE (file.deleteFile());
    // With the file gone the page gets an empty text, as if no default were set, but the setting
    // itself stays until it is cleared.
    EXPECT_EQ (rig.callOk ("juce_getDefaultPreset").getString(), "");
    EXPECT_TRUE (config.containsKey ("defaultPresetPath"));

    // Clearing has to remove both keys, path and content. With no default left, nothing can have
    // been updated either.
    rig.callOk ("juce_clearDefaultPreset");
    EXPECT_FALSE (config.containsKey ("defaultPresetPath"));
    EXPECT_FALSE (config.containsKey ("defaultPresetState"));
    EXPECT_FALSE (rig.callOk ("juce_hasPresetBeenUpdated").getBool());
}

TEST_F (PresetPage, AFileWrittenFromOutsideReloadsThePresets)
{
    rig.callOk ("juce_getAvailablePresets", "[false]");
    // The category folder is new as well, so the watcher has to notice a file in a folder that did
    // not exist when the list was made.
    writePreset ("Keys/Outside.pvpreset", "Outside", 1.0f);

    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [&]
        {
            // Each look empties the record, so the batch is searched here; other calls in it are
            // dropped.
            const auto sent = rig.takeCallTexts();
            return std::find (sent.begin(), sent.end(), "window.ui.reloadPresets();") != sent.end();
        }));
    EXPECT_EQ (rig.processor->getResources().getPresetsByCategory().at ("Keys").size(), 1u);

    // A broken file written from outside is skipped; the rest still list.
    ASSERT_TRUE (presets.getChildFile ("Keys/Broken.pvpreset").replaceWithText ("{oops"));
    // A call to the page shows that the broken file was noticed. Only then does the count of 1 say
    // that it was skipped, not merely unseen.
    EXPECT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return ! rig.takeCallTexts().empty(); }));
    EXPECT_EQ (rig.callOk ("juce_getAvailablePresets", "[false]")["Keys"].size(), 1u);
}

TEST_F (PresetPage, DeletesOnlyPresetFilesAndSaysWhenItCannot)
{
    const auto file = writePreset ("Keys/Bright.pvpreset", "Bright", 3.0f);
    const auto notes = presets.getChildFile ("Keys/notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("keep me"));
    ASSERT_TRUE (presets.getChildFile ("Empty").createDirectory());
    settle();

    // A link inside is removed as the link, leaving what it leads to.
    ASSERT_TRUE (file.createSymbolicLink (presets.getChildFile ("Keys/Link.pvpreset"), true));
    rig.callOk ("juce_deletePreset", R"(["Keys/Link.pvpreset"])");
    // existsAsFile follows links. The target is still there, so a link left behind would be found.
    EXPECT_FALSE (presets.getChildFile ("Keys/Link.pvpreset").existsAsFile());
    EXPECT_TRUE (file.existsAsFile());

    // Another extension, a folder and the empty path, which names the presets folder itself. The
    // calls answer ok but must delete nothing.
    rig.callOk ("juce_deletePreset", R"(["Keys/notes.txt"])");
    rig.callOk ("juce_deletePreset", R"(["Empty"])");
    rig.callOk ("juce_deletePreset", R"([""])");
    EXPECT_TRUE (notes.existsAsFile());
    EXPECT_TRUE (presets.getChildFile ("Empty").isDirectory());
    EXPECT_TRUE (presets.isDirectory());

    // An immutable file cannot be deleted, even by root.
    const auto path = file.getFullPathName().toStdString();
    // The flag needs support from the file system and enough rights. Without them the test is
    // skipped from here, while the checks above have already run.
    if (std::system (("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr cannot make a file immutable here";
    const auto error = rig.callError ("juce_deletePreset", R"(["Keys/Bright.pvpreset"])");
    // Taken off before the result is checked, since the deletion that must succeed below would
    // fail with the flag still set.
    std::system (("chattr -i '" + path + "'").c_str());
    EXPECT_NE (error.find ("Cannot delete"), std::string::npos) << error;
    EXPECT_TRUE (file.existsAsFile());

    rig.callOk ("juce_deletePreset", R"(["Keys/Bright.pvpreset"])");
    EXPECT_FALSE (file.exists());
}

TEST_F (PresetPage, RevealsThePresetsFolderAndAPresetsFolder)
{
    // Must exist before the first reveal, so that the opener it stands in for is in place when a
    // process is started.
    attachment_tests::StandInOpener opener;
    writePreset ("Keys/Bright.pvpreset", "Bright", 3.0f);

    rig.callOk ("juce_revealPresetsFolder");
    // Opening runs in a process of its own, so the test waits for the record instead of reading it
    // straight after the call.
    ASSERT_TRUE (opener.waitForRuns (1));
    rig.callOk ("juce_revealPreset", R"(["Keys/Bright.pvpreset"])");
    ASSERT_TRUE (opener.waitForRuns (2));

    // Each run is a process of its own: they may end in either order.
    auto runs = opener.getRuns();
    std::sort (runs.begin(), runs.end());
    // A preset is shown by opening the folder that holds it. After sorting, the presets folder
    // comes first because its path is the beginning of the other.
    EXPECT_EQ (runs, (std::vector<std::vector<std::string>>{
                         {presets.getFullPathName().toStdString()},
                         {presets.getChildFile ("Keys").getFullPathName().toStdString()}}));
}

//==============================================================================
/** Paths that lead out of the presets folder or name no preset in it, for every function
    that takes a path: nothing outside changes, and none of them loads, deletes, marks or
    stores anything. */
class EscapingPaths : public PresetPage, public ::testing::WithParamInterface<const char*>
{
  protected:
    void SetUp() override
    {
        // The files outside carry the tones 11, 10, 9 and 8, and Bright inside has 3. If one of
        // them were loaded, the tone would tell which.
        outside = writePreset ("outside.pvpreset", "Outside", 11.0f, rig.home.getHome());
        writePreset ("x.pvpreset", "Home", 10.0f, rig.home.getHome()); // "~/x.pvpreset"
        writePreset ("x.pvpreset", "Above", 9.0f, presets.getParentDirectory());
        writePreset ("Keys/Bright.pvpreset", "Bright", 3.0f);
        const auto elsewhere = rig.home.getHome().getChildFile ("elsewhere");
        writePreset ("Far.pvpreset", "Far", 8.0f, elsewhere);

        // One link leads to a file and the other to a folder, so a path can look as if it stayed
        // inside and still end elsewhere.
        ASSERT_TRUE (
            outside.createSymbolicLink (presets.getChildFile ("Keys/Link.pvpreset"), true));
        ASSERT_TRUE (elsewhere.createSymbolicLink (presets.getChildFile ("Linked"), true));
        // Bright is loaded at once to give a known state. The test expects name and tone to be the
        // same after the calls.
        rig.processor->queuePreset (*FileBackedPreset::createFromFile (
                                        presets.getChildFile ("Keys/Bright.pvpreset"), nullptr),
                                    false);
        settle();
    }

    juce::String pathArgument() const
    {
        // The temporary home is known only when the test runs, after the parameters were fixed, so
        // a placeholder in the list stands for its full path.
        return juce::String (GetParam()).replace ("<outside>", outside.getFullPathName());
    }

    juce::File outside;
};

TEST_P (EscapingPaths, ChangeNothingOutsideThePresetsFolder)
{
    attachment_tests::StandInOpener opener;
    const auto argument =
        "[" + choc::json::getEscapedQuotedString (pathArgument().toStdString()) + "]";
    auto& config = *rig.processor->getResources().getConfigFile();

    // Each function gets the same path and answers ok with no data: an unusable path is passed
    // over without an error. The checks after the loop then look for traces of each call.
    for (const auto* function : {"juce_deletePreset", "juce_loadPreset", "juce_favoritePreset",
                                 "juce_setDefaultPreset", "juce_revealPreset"})
        EXPECT_TRUE (rig.callOk (function, argument).isVoid()) << function;

    for (const auto& file : {outside, rig.home.getHome().getChildFile ("x.pvpreset"),
                             presets.getParentDirectory().getChildFile ("x.pvpreset"),
                             rig.home.getHome().getChildFile ("elsewhere/Far.pvpreset")})
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (presets.getChildFile ("Keys/Bright.pvpreset").existsAsFile());
    EXPECT_TRUE (presets.isDirectory());

    EXPECT_EQ (activePresetName(), "Bright");
    EXPECT_EQ (tone(), 3.0f);
    EXPECT_EQ (rig.processor->getResources().getFavoritesTree().getNumChildren(), 0);
    EXPECT_FALSE (config.containsKey ("defaultPresetPath"));

    // A reveal, if any, shows something inside the presets folder: "" names the folder.
    rig.callOk ("juce_revealPresetsFolder");
    ASSERT_TRUE (opener.waitForRuns (1));
    testing_support::pumpMessagesFor (100);
    for (const auto& run : opener.getRuns())
    {
        ASSERT_EQ (run.size(), 1u);
        // The arguments are recorded as UTF-8 bytes, so they are converted explicitly to keep a
        // path with other than ASCII letters intact.
        const juce::File shown (juce::String::fromUTF8 (run[0].c_str()));
        EXPECT_TRUE (shown == presets || shown.isAChildOf (presets)) << run[0];
    }
}

// Covers a full path, the home shortcut, steps upwards, the empty path, a category, a file link, a
// folder link and a missing file. "Keys/../../x.pvpreset" enters Keys, returns to the presets
// folder and then leaves it, reaching the same file as "../x.pvpreset". No name function is given,
// so the tests are numbered from 0 to 8.
INSTANTIATE_TEST_SUITE_P (Paths, EscapingPaths,
                          ::testing::Values ("<outside>", "~/x.pvpreset", "../x.pvpreset",
                                             "Keys/../../x.pvpreset", "", "Keys",
                                             "Keys/Link.pvpreset", "Linked/Far.pvpreset",
                                             "Keys/Missing.pvpreset"));

TEST_F (PresetPage, ALastLoadedPresetRestoredThroughALinkOutIsIgnored)
{
    const auto outside = writePreset ("secret.pvpreset", "Secret", 5.0f, rig.home.getHome());
    writePreset ("Keys/Inside.pvpreset", "Inside", 1.0f);
    ASSERT_TRUE (outside.createSymbolicLink (presets.getChildFile ("Keys/Link.pvpreset"), true));

    // Builds a saved state by hand, in the binary form a host would pass back, so that the test
    // can choose the path of the last loaded preset.
    const auto restoreWithPath = [&] (const juce::String& path)
    {
        juce::ValueTree tree ("stateTree");
        tree.setProperty ("state",
                          juce::String (choc::json::toString (
                              rig.processor->createPreset ("s", true).getState())),
                          nullptr);
        tree.setProperty ("lastLoadedPresetPath", path, nullptr);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        rig.processor->setStateInformation (block.getData(), (int)block.getSize());
    };

    ::testing::internal::CaptureStderr();
    restoreWithPath ("Keys/Link.pvpreset");
    // Ends the capture begun above and has to follow it, or later error output would stay hidden.
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE (rig.processor->getLastLoadedPreset().has_value());
    EXPECT_NE (said.find ("is not a preset in the presets folder"), std::string::npos) << said;

    // The same state with a path inside the folder is accepted, so the refusal above was due to
    // the link and not to the way the state was built.
    restoreWithPath ("Keys/Inside.pvpreset");
    ASSERT_TRUE (rig.processor->getLastLoadedPreset().has_value());
    EXPECT_EQ (rig.processor->getLastLoadedPreset()->preset.name, "Inside");
}
} // namespace
