/*
 * Calls the page functions through a recording connection, as the page would, and checks their
 * answers, the events they send and what they do to files and settings. The rig supplies the
 * engine, the manager and the attachment. Its callOk and callError check the answer's status and
 * return the data or the error text, while takeEvents empties the queue of page calls and keeps
 * those of one function. Parameterised tests cover how the rescan argument is read and how a
 * failed load is answered.
 */
#include "tests/library/mappings/MappingPageRig.h"

#include "tests/library/converter/ConverterTestSupport.h"
#include "tests/support/FileFaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace mappings_testing;
using Paths = std::vector<std::string>;

namespace
{
std::string path (const juce::File& file) { return file.getFullPathName().toStdString(); }
} // namespace

TEST_F (MappingPageRig, BindsEveryMappingFunction)
{
    start();
    // The whole list is compared, so a missing, extra or reordered name fails.
    EXPECT_EQ (connection.getBoundNames(),
               (std::vector<std::string>{"sampler_getAvailableMappings", "sampler_getMappingsPath",
                                         "sampler_setMappingsPath", "sampler_chooseMappingsPath",
                                         "sampler_getConversions", "sampler_loadMapping",
                                         "sampler_getActiveMapping", "sampler_deleteMappingFile"}));
}

TEST_F (MappingPageRig, ListIsVoidUntilTheFirstPassHasEnded)
{
    writeNamed (samples.getChildFile ("a.sm2"));
    Gate gate;
    start ({}, [&] (const juce::File&) { gate.pass(); });
    ASSERT_TRUE (gate.awaitArrival());

    // Before the first pass has ended the answer is void, not an empty array, so the page can tell
    // "not known yet" from "no mappings".
    EXPECT_TRUE (callOk ("sampler_getAvailableMappings").isVoid());
    // Asking for a rescan makes no difference yet. The call has to return while the pass is held,
    // because the gate opens only afterwards.
    EXPECT_TRUE (callOk ("sampler_getAvailableMappings", "[true]").isVoid());
    gate.open();

    ASSERT_TRUE (awaitFirstScan (*manager));
    // Leaves time for the timer tick that follows the first pass, since the end of the scan alone
    // is not enough for the list to be ready.
    testing_support::pumpMessagesFor (3 * MappingFileAttachment::timerIntervalMs);
    const auto list = callOk ("sampler_getAvailableMappings");
    ASSERT_TRUE (list.isArray());
    ASSERT_EQ (list.size(), 1u);
    // Compared as text, so the order of the keys counts too.
    EXPECT_EQ (choc::json::toString (list[0]), "{\"path\": \"" +
                                                   path (samples.getChildFile ("a.sm2")) +
                                                   "\", \"name\": \"piano\", \"available\": true}");
}

namespace
{
// One form of the optional first argument and whether it asks for a rescan.
struct RescanCase
{
    const char* arguments;
    bool rescans;
};

struct RescanFlag : MappingPageRig, ::testing::WithParamInterface<RescanCase>
{
};
} // namespace

TEST_P (RescanFlag, IsReadLeniently)
{
    writeNamed (samples.getChildFile ("first.sm2"));
    startAndSettle();
    // Drops what the start has queued, so the count at the end covers this call only.
    connection.takeEvaluatedCalls();

    // No message runs between here and the call, so only a rescan can see the new file.
    writeNamed (samples.getChildFile ("second.sm2"));
    const auto list = callOk ("sampler_getAvailableMappings", GetParam().arguments);
    const auto expected = GetParam().rescans ? Paths{path (samples.getChildFile ("first.sm2")),
                                                     path (samples.getChildFile ("second.sm2"))}
                                             : Paths{path (samples.getChildFile ("first.sm2"))};
    EXPECT_EQ (pathsOf (list), expected);
    // A rescan also sends the list as one event, besides returning it. A plain query sends none.
    EXPECT_EQ (takeEvents ("window.ui.availableMappingsUpdated").size(),
               GetParam().rescans ? 1u : 0u);
}

// Numbers ask for a rescan unless they are zero, so 2.5 does. Text counts when it is "true" or a
// non-zero number: "12" does, "0" and "yes" do not. Null, an object and a missing argument mean no
// rescan and are not errors.
INSTANTIATE_TEST_SUITE_P (
    Arguments, RescanFlag,
    ::testing::Values (RescanCase{"[]", false}, RescanCase{"[true]", true},
                       RescanCase{"[false]", false}, RescanCase{"[1]", true},
                       RescanCase{"[0]", false}, RescanCase{"[2.5]", true},
                       RescanCase{"[\"true\"]", true}, RescanCase{"[\"12\"]", true},
                       RescanCase{"[\"0\"]", false}, RescanCase{"[\"yes\"]", false},
                       RescanCase{"[null]", false}, RescanCase{"[{}]", false}));

TEST_F (MappingPageRig, RescanThatChangedTheCacheSendsTheListTwice)
{
    startAndSettle();
    connection.takeEvaluatedCalls();
    writeNamed (samples.getChildFile ("new.sm2"));
    callOk ("sampler_getAvailableMappings", "[true]");
    // This event is sent within the call itself.
    EXPECT_EQ (takeEvents ("window.ui.availableMappingsUpdated").size(), 1u);
    testing_support::pumpMessagesFor (3 * MappingFileAttachment::timerIntervalMs);
    // The second one comes from the timer once messages run. There may be more than one, so the
    // last is the one checked.
    const auto later = takeEvents ("window.ui.availableMappingsUpdated");
    ASSERT_FALSE (later.empty());
    EXPECT_EQ (pathsOf (later.back()[0]), Paths{path (samples.getChildFile ("new.sm2"))});
}

TEST_F (MappingPageRig, MissingArgumentsAreOutOfRange)
{
    start();
    // The job name is given but not the path, so it is the second argument that is out of range.
    EXPECT_EQ (callError ("sampler_loadMapping", argumentsOf ({"job"})), "Index out of range");
    EXPECT_EQ (callError ("sampler_setMappingsPath"), "Index out of range");
    EXPECT_EQ (callError ("sampler_deleteMappingFile"), "Index out of range");
}

TEST_F (MappingPageRig, MappingsPathIsSetOnlyToAnExistingFolder)
{
    start();
    EXPECT_EQ (callOk ("sampler_getMappingsPath").getString(), path (samples));

    const auto aFile = writeText (folder ("plain.txt"), "x");
    // A missing folder, a plain file and a relative path are among the refused values.
    for (const auto& refused :
         {path (folder ("missing")), path (aFile), std::string ("relative/x"), std::string()})
    {
        // A refusal is still answered with "ok" and no data, so the page learns of it only by
        // asking for the path again.
        EXPECT_TRUE (callOk ("sampler_setMappingsPath", argumentsOf ({refused})).isVoid());
        EXPECT_EQ (MappingFileManager::getMappingsFolder(), samples) << refused;
    }
    // A number in place of text is refused in the same quiet way.
    EXPECT_TRUE (callOk ("sampler_setMappingsPath", "[42]").isVoid());
    EXPECT_EQ (MappingFileManager::getMappingsFolder(), samples);

    const auto other = folder ("other");
    writeNamed (other.getChildFile ("there.sm2"));
    callOk ("sampler_setMappingsPath", argumentsOf ({other.getFullPathName()}));
    EXPECT_EQ (callOk ("sampler_getMappingsPath").getString(), path (other));
    // The page made this change itself and gets no event about it.
    EXPECT_TRUE (takeEvents ("window.ui.onMappingPathUpdated").empty());
    // The cache is refilled after the call has returned, hence the wait. The comparison is exact,
    // so mappings of the former folder would fail it.
    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [&] { return cachedNames (*manager) == std::vector<juce::String>{"there.sm2"}; }));
}

namespace
{
// One kind of file to load and the answer it must give.
struct LoadCase
{
    const char* name;
    // Makes the file inside the running test, because the rig's temporary folder does not exist
    // yet when the table is built.
    std::function<juce::File (MappingPageRig&)> make;
    const char* error; // nullptr: answers nothing; "$PATH" stands for the file's path
};

// Lets GoogleTest print a case by its name rather than as raw bytes.
std::ostream& operator<< (std::ostream& out, const LoadCase& c) { return out << c.name; }

struct LoadAnswer : MappingPageRig, ::testing::WithParamInterface<LoadCase>
{
};
} // namespace

TEST_P (LoadAnswer, NamesWhatWentWrong)
{
    start();
    const auto file = GetParam().make (*this);
    const auto arguments = argumentsOf ({"job", file.getFullPathName()});
    // A file that does not exist is no error: the call succeeds and answers nothing.
    if (GetParam().error == nullptr)
        EXPECT_TRUE (callOk ("sampler_loadMapping", arguments).isVoid());
    else
        EXPECT_EQ (callError ("sampler_loadMapping", arguments),
                   juce::String (GetParam().error).replace ("$PATH", file.getFullPathName()));

    // A failed load must leave no job behind, neither in the engine nor in what the page is told.
    EXPECT_FALSE (sampler.getCurrentFileBackedJob().has_value());
    EXPECT_TRUE (callOk ("sampler_getActiveMapping").isVoid());
    // The lock was let go whatever was thrown under it.
    const juce::SpinLock::ScopedTryLockType lock (manager->cacheLock);
    // Only trying the lock turns one left held into a failed check, where a blocking lock would
    // spin for good.
    EXPECT_TRUE (lock.isLocked());
}

// Empty text, broken JSON, a folder and a pipe share one message. The array is valid JSON, so it
// gets past the reading and fails on its type instead.
INSTANTIATE_TEST_SUITE_P (
    Files, LoadAnswer,
    ::testing::Values (
        LoadCase{"Missing", [] (auto& rig) { return rig.folder ("missing.sm2"); }, nullptr},
        LoadCase{"Empty", [] (auto& rig) { return rig.writeText (rig.folder ("empty.sm2"), ""); },
                 "Cannot read the mapping file '$PATH'"},
        LoadCase{"NotJson",
                 [] (auto& rig) { return rig.writeText (rig.folder ("text.sm2"), "{ not json"); },
                 "Cannot read the mapping file '$PATH'"},
        LoadCase{"AFolder",
                 [] (auto& rig)
                 {
                     rig.folder ("folder.sm2").createDirectory();
                     return rig.folder ("folder.sm2");
                 },
                 "Cannot read the mapping file '$PATH'"},
        LoadCase{"APipe",
                 [] (auto& rig)
                 {
                     // Opening a pipe for reading normally blocks until a writer appears, and none
                     // does here, so a load that simply opened the path would hang.
                     const auto pipe = rig.folder ("pipe.sm2");
                     ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600);
                     return pipe;
                 },
                 "Cannot read the mapping file '$PATH'"},
        LoadCase{"StructuralFault",
                 [] (auto& rig) { return rig.writeText (rig.folder ("array.sm2"), "[1, 2]"); },
                 "This type is not an object"}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MappingPageRig, UnreadableFileIsRefusedUnderPermissions)
{
    start();
    const auto file = writeNamed (folder ("locked.sm2"));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);
    // The superuser can read a file whatever its mode, so the refusal can only be seen while
    // permissions are enforced.
    const testing_support::ScopedPermissionChecks permissions;
    EXPECT_EQ (callError ("sampler_loadMapping", argumentsOf ({"job", file.getFullPathName()})),
               "Cannot read the mapping file '" + path (file) + "'");
}

TEST_F (MappingPageRig, DeleteRefusesWhatIsNotAMappingFile)
{
    start();
    const auto wav = testing_support::writeSine (folder ("sound.wav"), 440.0, 0.1);
    const auto sm2Folder = folder ("folder.sm2");
    ASSERT_TRUE (sm2Folder.createDirectory());
    const auto pipe = folder ("pipe.sm2");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Wrong are, in turn, the extension, the kind of the next two despite their ".sm2" names, and
    // both for the samples folder.
    for (const auto& refused : {wav, sm2Folder, pipe, samples})
    {
        EXPECT_EQ (
            callError ("sampler_deleteMappingFile", argumentsOf ({refused.getFullPathName()})),
            "Not a mapping file: '" + path (refused) + "'");
        EXPECT_TRUE (refused.exists());
    }
    // Deleting a mapping that is already gone counts as done, and a relative path is also answered
    // without an error.
    EXPECT_TRUE (
        callOk ("sampler_deleteMappingFile", argumentsOf ({path (folder ("gone.sm2"))})).isVoid());
    EXPECT_TRUE (callOk ("sampler_deleteMappingFile", argumentsOf ({"relative.sm2"})).isVoid());
}

TEST_F (MappingPageRig, DeleteTakesTheMappingAndItsOwnSamples)
{
    start();
    // The extension is in capitals, so it has to be recognised whatever its case.
    const auto withSound = writePlayable (folder ("kit/grand.SM2"), 440.0);
    const auto upper = testing_support::writeSine (folder ("kit/grand.WAV"), 220.0, 0.1);
    // Shares only the beginning of its name with "grand", so a match by prefix would wrongly
    // delete it.
    const auto other = testing_support::writeSine (folder ("kit/grander.wav"), 220.0, 0.1);
    const auto alone = writeNamed (folder ("kit/alone.sm2"));

    EXPECT_TRUE (callOk ("sampler_deleteMappingFile", argumentsOf ({path (withSound)})).isVoid());
    EXPECT_FALSE (withSound.exists());
    EXPECT_FALSE (folder ("kit/grand.wav").exists());
    EXPECT_FALSE (upper.exists());
    EXPECT_TRUE (other.exists());

    // This mapping has no samples of its own, and the foreign sample next to it has to survive
    // again.
    EXPECT_TRUE (callOk ("sampler_deleteMappingFile", argumentsOf ({path (alone)})).isVoid());
    EXPECT_FALSE (alone.exists());
    EXPECT_TRUE (other.exists());
}

TEST_F (MappingPageRig, FailedDeleteAnswersAnError)
{
    start();
    const auto file = writeNamed (folder ("shut/a.sm2"));
    // On POSIX, removing a file needs write permission on its folder, not on the file, so the
    // folder is what gets locked.
    ASSERT_EQ (::chmod (folder ("shut").getFullPathName().toRawUTF8(), 0555), 0);
    {
        const testing_support::ScopedPermissionChecks permissions;
        EXPECT_EQ (callError ("sampler_deleteMappingFile", argumentsOf ({path (file)})),
                   "Cannot delete '" + path (file) + "'");
    }
    // The folder gets its write permission back after this, as its content could not be removed
    // otherwise.
    EXPECT_TRUE (file.existsAsFile());
    ::chmod (folder ("shut").getFullPathName().toRawUTF8(), 0755);
}

TEST_F (MappingPageRig, ConversionsListTheRecords)
{
    start();
    EXPECT_EQ (choc::json::toString (callOk ("sampler_getConversions")), "[]");

    SampleMapConverter converter;
    converter_testing::RecordingListener recorder;
    Gate gate;
    // Holds the converter at its progress report, so the record can be read while the conversion
    // is still under way.
    recorder.onProgress = [&] (const auto&) { gate.pass(); };
    converter.addListener (manager.get());
    converter.addListener (attachment.get());
    converter.addListener (&recorder);

    testing_support::writeAudioFile (samples.getChildFile ("grand.flac"),
                                     {44100.0, 1, 16, 1000, testing_support::frameCode()});
    // The monolith is given as a bare file name beside the set. The progress event further down
    // has to report it as a full path.
    const auto set = writeText (samples.getChildFile ("grand.plvx"),
                                R"(<Set name="Grand" monolithpath="grand.flac"><L><sounds>)"
                                R"(<sound usingMonolith="1" monolithEndSample="400"/>)"
                                R"(</sounds></L></Set>)");
    manager->queueConversion (converter, set);
    ASSERT_TRUE (gate.awaitArrival());
    // The name comes from the set's "name" attribute, "Grand", and not from the file name "grand".
    EXPECT_EQ (choc::json::toString (callOk ("sampler_getConversions")),
               "[{\"path\": \"" + path (set) + "\", \"name\": \"Grand\", \"progress\": 0.0}]");
    gate.open();
    ASSERT_TRUE (recorder.waitForEnds (1));
    // -1 waits without a time limit. With the thread ended, no report can reach a listener while
    // it is being removed.
    converter.stopThread (-1);
    converter.removeListener (&recorder);
    converter.removeListener (attachment.get());
    converter.removeListener (manager.get());

    // The record goes when the conversion ends.
    EXPECT_EQ (choc::json::toString (callOk ("sampler_getConversions")), "[]");
    const auto progress = takeEvents ("window.ui.onMonolithConversionProgress");
    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (choc::json::toString (progress.front()[0]),
               "{\"name\": \"Grand\", \"monolithFile\": \"" +
                   path (samples.getChildFile ("grand.flac")) + "\", \"path\": \"" + path (set) +
                   "\", \"progress\": 0.0}");
    // The reports run from 0.0 in the first event to 1.0 in the last, so the page sees the end as
    // well.
    EXPECT_EQ (progress.back()[0]["progress"].getFloat64(), 1.0);
}
