/*
 * Drives mapping edits through the calls the page makes and checks the answer, the state the
 * engine ends up with and the events sent back. An edit is validated, given unique sound ids and
 * published; the previous state goes to the undo history. Undo and redo publish states from the
 * two histories, an append adds layers to the current state, and a reset clears both histories and
 * the loaded file. The audio is started first because the engine takes up a published state as its
 * blocks run. Reading a mapping file for the page leaves the engine untouched.
 */
#include "tests/instrument/sampler-attachment/SamplerAttachmentRig.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace sampler_attachment_test;
using testing_support::pumpMessagesUntil;

namespace
{
struct Editing : InstrumentFixture
{
    juce::File low = sine ("low", 261.63);
    juce::File high = sine ("high", 329.63);

    // Returns the answer as JSON text. The job name goes into the arguments unescaped, so it must
    // not contain quotes or backslashes.
    std::string edit (const std::string& jobName, const sampler2::MappingState& state)
    {
        return choc::json::toString (
            rig.callOk ("validateAndSetMapping", "[\"" + jobName + "\", " + json (state) + "]"));
    }

    /** Loads a mapping file as the page does and waits until the engine plays it. */
    juce::File loadFile (const juce::String& name, const sampler2::MappingState& state)
    {
        const auto file = writeMappingFile (name, state);
        rig.callOk ("loadMappingFromPath", "[" + SamplerRig::quoted (file) + "]");
        // Needs running audio and a state with a name, since the name is what tells that the
        // engine has arrived at this mapping.
        EXPECT_TRUE (awaitActive (*state.name));
        return file;
    }

    bool canUndo() { return rig.callOk ("sampler_CanUndo").getBool(); }
    bool canRedo() { return rig.callOk ("sampler_CanRedo").getBool(); }
    // The result says whether another undo is left, not whether this one did anything. It is
    // therefore false both on an empty history and after the last step.
    bool undo() { return rig.callOk ("sampler_Undo").getBool(); }
    bool redo() { return rig.callOk ("sampler_Redo").getBool(); }

    choc::value::Value active() { return rig.callOk ("sampler_getActiveMappingState"); }
};
} // namespace

TEST_F (Editing, AnEditComesBackPreparedWithUniqueIdsLoadedFlagsAndTheMappingsPath)
{
    startAudio();
    const auto file = loadFile ("grand", stateOf ({sinePoint (low, 60, 5)}, "grand"));
    // The sound must be loaded before the edit, or the answer could not report it as loaded.
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return loadedOf (active()) == std::vector<bool>{true}; }));
    // Drops the update from loading the file, so that the edit's update is the only one counted.
    rig.takeEvents ("window.ui.mappingUpdated");

    // The page edits what it was given: two more points, one of them with a taken id.
    auto edited = sampler2::MappingState::fromState (active(), file);
    // The containers return a changed copy from push_back and set, so each changed level has to be
    // put back into the one above it.
    auto layer = edited.layers[0];
    auto group = layer.noteGroups[0];
    group.soundPoints =
        group.soundPoints.push_back (sinePoint (high, 64, 5)).push_back (sinePoint (high, 67, 9));
    layer.noteGroups = layer.noteGroups.set (0, group);
    edited.layers = edited.layers.set (0, layer);
    edited.name = std::string ("edited");

    const auto answer = choc::json::parse (edit ("my edit", edited));
    // The incoming ids are 5, 5, 9. The first 5 stays, the repeated one becomes 6, and 9 is still
    // free and is kept, which makes 10 the next id.
    EXPECT_EQ (idsOf (answer), (std::vector<int>{5, 6, 9}));
    EXPECT_EQ (answer["nextSoundID"].castToInt64 (-1), 10);
    EXPECT_EQ (loadedOf (answer), (std::vector<bool>{true, false, false}))
        << "only the sound the engine had loaded";
    EXPECT_EQ (answer["mappingPath"].castToType<std::string> ({}),
               file.getFullPathName().toStdString());

    // The page knows its own edit by its name; the mapping file stays the loaded one.
    const auto updates = rig.awaitEvents ("window.ui.mappingUpdated");
    ASSERT_EQ (updates.size(), 1u);
    EXPECT_EQ (choc::json::toString (updates[0]),
               "[\"my edit\", " + SamplerRig::quoted (file) + "]");
    EXPECT_TRUE (awaitActive ("edited"));
    // The last saved state remains the one from the file; an edit does not replace it.
    EXPECT_EQ (rig.callOk ("sampler_getLastSavedState")["name"].castToType<std::string> ({}),
               "grand");
}

TEST_F (Editing, UndoAndRedoFollowTheHistories)
{
    EXPECT_FALSE (canUndo());
    EXPECT_FALSE (canRedo());
    // On empty histories both calls are harmless and return false.
    EXPECT_FALSE (undo());
    EXPECT_FALSE (redo());

    startAudio();
    loadFile ("grand", stateOf ({sinePoint (low, 60, 1)}, "grand"));

    edit ("", stateOf ({sinePoint (high, 60, 1)}, "one"));
    ASSERT_TRUE (awaitActive ("one"));
    EXPECT_TRUE (canUndo());
    EXPECT_FALSE (canRedo());

    // This undo works, as the next line shows; false means that no earlier state remains.
    EXPECT_FALSE (undo()) << "the undo history is empty again";
    EXPECT_TRUE (awaitActive ("grand"));
    EXPECT_FALSE (canUndo());
    EXPECT_TRUE (canRedo());

    EXPECT_FALSE (redo());
    EXPECT_TRUE (awaitActive ("one"));
    EXPECT_TRUE (canUndo());
    EXPECT_FALSE (canRedo());

    edit ("", stateOf ({sinePoint (low, 62, 1)}, "two"));
    ASSERT_TRUE (awaitActive ("two"));
    // True this time: after going back from two to one, the step from one to grand can still be
    // undone.
    EXPECT_TRUE (undo());
    ASSERT_TRUE (awaitActive ("one"));
    EXPECT_TRUE (canRedo());
    // The undone state "two" is dropped here, as it no longer follows from the current one.
    edit ("", stateOf ({sinePoint (low, 64, 1)}, "three"));
    EXPECT_FALSE (canRedo()) << "a new edit empties the redo history";
    EXPECT_TRUE (awaitActive ("three"));

    // The undone and redone states reach the page under the empty name.
    const auto updates = rig.takeEvents ("window.ui.mappingUpdated");
    ASSERT_FALSE (updates.empty());
}

TEST_F (Editing, AnAppendedMappingIsRenumberedFromTheNextId)
{
    startAudio();
    edit ("", stateOf ({sinePoint (low, 60, 3), sinePoint (low, 62, 9)}, "base"));
    ASSERT_TRUE (awaitActive ("base"));
    ASSERT_EQ (active()["nextSoundID"].castToInt64 (-1), 10);
    // Remembered to show that appending adds no undo step of its own.
    const auto undoBefore = canUndo();

    // The file brings the ids 1 and 1 in its first layer and 7 in its second, so there is a repeat
    // within the file as well.
    auto appended = stateOf ({sinePoint (high, 64, 1), sinePoint (high, 65, 1)}, "other");
    appended.layers = appended.layers.push_back (stateOf ({sinePoint (low, 40, 7)}).layers[0]);
    const auto other = writeMappingFile ("other", appended);
    EXPECT_TRUE (
        rig.callOk ("sampler_appendMapping", "[" + SamplerRig::quoted (other) + "]").isVoid());

    ASSERT_TRUE (pumpMessagesUntil ([&] { return idsOf (active()).size() == 5; }));
    const auto state = active();
    // The state's own ids 3 and 9 stay. The appended sounds get 10, 11 and 12 in file order, even
    // the 7 that was free, and the next id is 13.
    EXPECT_EQ (idsOf (state), (std::vector<int>{3, 9, 10, 11, 12}));
    EXPECT_EQ (state["nextSoundID"].castToInt64 (-1), 13);
    EXPECT_EQ (state["layers"].size(), 3u) << "the file's layers after the state's";
    EXPECT_EQ (state["name"].castToType<std::string> ({}), "base");
    EXPECT_EQ (canUndo(), undoBefore);
    EXPECT_FALSE (canRedo());

    // What cannot be read is nothing to append; a file that is no mapping is an error.
    EXPECT_TRUE (rig.callOk ("sampler_appendMapping", "[\"/nowhere/x.sm2\"]").isVoid());
    const auto text = files.getChildFile ("notes.sm2");
    ASSERT_TRUE (text.replaceWithText ("not a mapping"));
    // rfind from position 0 tests for a prefix: the message must begin with this text and may go
    // on with the cause.
    EXPECT_EQ (
        rig.callError ("sampler_appendMapping", "[" + SamplerRig::quoted (text) + "]")
            .rfind ("Cannot read the mapping file '" + text.getFullPathName().toStdString() + "'",
                    0),
        0u);
    EXPECT_EQ (idsOf (active()).size(), 5u);
}

TEST_F (Editing, AResetEmptiesBothHistoriesAndForgetsTheFile)
{
    startAudio();
    const auto file = loadFile ("grand", stateOf ({sinePoint (low, 60, 1)}, "grand"));
    edit ("", stateOf ({sinePoint (high, 60, 1)}, "one"));
    ASSERT_TRUE (awaitActive ("one"));
    edit ("", stateOf ({sinePoint (high, 62, 1)}, "two"));
    ASSERT_TRUE (awaitActive ("two"));
    // One step back out of two leaves an entry in each history, so the reset has both to empty.
    undo();
    ASSERT_TRUE (canUndo() && canRedo());
    EXPECT_EQ (rig.callOk ("sampler_getLastSavedState")["name"].castToType<std::string> ({}),
               "grand");
    rig.takeEvents ("window.ui.mappingUpdated");

    EXPECT_TRUE (rig.callOk ("sampler_resetMapping").isVoid());
    EXPECT_FALSE (canUndo());
    EXPECT_FALSE (canRedo());
    EXPECT_TRUE (rig.callOk ("sampler_getLastSavedState").isVoid());
    // The engine may have taken up the empty mapping already; if not, it is waited for under its
    // empty name.
    EXPECT_TRUE (active()["layers"].size() == 0 || awaitActive (""));

    // Published at once on the message thread; once the file is forgotten only the name goes.
    const auto updates = rig.awaitEvents ("window.ui.mappingUpdated", 2);
    ASSERT_FALSE (updates.empty());
    EXPECT_EQ (choc::json::toString (updates.back()), R"([""])");
}

TEST_F (Editing, AMappingFileIsReadForThePageWithoutLoadingIt)
{
    startAudio();
    loadFile ("grand", stateOf ({sinePoint (low, 60, 1)}, "grand"));
    const auto other = writeMappingFile (
        "other", stateOf ({sinePoint (high, 64, 4), sinePoint (low, 65, 8)}, "other"));

    const auto read =
        rig.callOk ("sampler_getMappingStateForPath", "[" + SamplerRig::quoted (other) + "]");
    EXPECT_EQ (read["name"].castToType<std::string> ({}), "other");
    // The sound low is also part of the mapping that plays, yet its flag is false, because the
    // file was read and not loaded.
    EXPECT_EQ (loadedOf (read), (std::vector<bool>{false, false}));
    EXPECT_FALSE (read.hasObjectMember ("mappingPath"));
    // The page gets the full path of each sound's file, so it does not have to resolve one itself.
    EXPECT_EQ (
        read["layers"][0]["noteGroups"][0]["soundPoints"][0]["soundInfo"]["sourceFileAbsolute"]
            .castToType<std::string> ({}),
        high.getFullPathName().toStdString());
    EXPECT_EQ (activeName(), "grand") << "nothing was loaded";

    // Paths that name nothing readable answer nothing, as a missing file does.
    const auto big = files.getChildFile ("big.sm2");
    ASSERT_TRUE (big.create());
    // One byte above the limit. Growing the file this way avoids writing the content out.
    std::filesystem::resize_file (big.getFullPathName().toStdString(),
                                  SamplerAttachment::maxMappingFileBytes + 1);
    for (const auto& path :
         {juce::String(), juce::String ("/nowhere/x.sm2"), juce::String ("relative.sm2"),
          files.getFullPathName(), juce::String ("/dev/zero"), big.getFullPathName()})
        EXPECT_TRUE (
            rig.callOk ("sampler_getMappingStateForPath",
                        "[" + choc::json::getEscapedQuotedString (path.toStdString()) + "]")
                .isVoid())
            << path;

    // A file that is there but gives no mapping names itself and its fault.
    const auto broken = files.getChildFile ("broken.sm2");
    // JSON that breaks off after the key, so the parser fails at the end of the text.
    ASSERT_TRUE (broken.replaceWithText ("{\"layers\": "));
    const auto error =
        rig.callError ("sampler_getMappingStateForPath", "[" + SamplerRig::quoted (broken) + "]");
    EXPECT_NE (error.find (broken.getFullPathName().toStdString()), std::string::npos) << error;
    EXPECT_NE (error.find ("not valid JSON"), std::string::npos) << error;

    const auto wrongShape = files.getChildFile ("shape.sm2");
    ASSERT_TRUE (wrongShape.replaceWithText ("[1, 2]"));
    // This parses as JSON but is a list. The whole message is compared here, and it is the fault
    // alone without the path.
    EXPECT_EQ (rig.callError ("sampler_getMappingStateForPath",
                              "[" + SamplerRig::quoted (wrongShape) + "]"),
               "This type is not an object");
}
