/*
 * Runs Resources against a throwaway folder tree and reads back what it leaves on disk: the error
 * log, the per-user and machine-wide data folders, and the config file. A test first creates a
 * TempHome, since the folder lookups depend on the environment it sets up. Much of what is checked
 * happens while a Resources object is built or destroyed, so the object often lives in an inner
 * scope that closes before the files are read. The helpers at the top read and write those files
 * directly, without going through Resources.
 */
#include "framework/core/Resources.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <latch>
#include <regex>
#include <thread>

using testing_support::TempHome;

namespace
{
// Spells out the expected path instead of asking Resources::getDataFolder(), which creates the
// folder as it answers. Tests can therefore look at the folder, or fill it in advance, without
// triggering the behaviour they check.
juce::File dataFolder (const TempHome& home)
{
    return home.getConfigHome().getChildFile ("palvex").getChildFile ("quorlin piano lite");
}

// Reads without text conversion, so the carriage returns in the log survive the comparison.
std::string readBytes (const juce::File& file)
{
    // The size is passed along with the pointer because a log may hold NUL bytes, as the
    // nulBeforeTheBreak case does; a plain C string would end there.
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    // No Resources object has run in this home yet, so the folders above the file have to be made
    // here.
    file.getParentDirectory().createDirectory();
    // A failed ASSERT leaves only this helper, not the calling test. It also requires the helper
    // to return void.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// The banner one Resources object appends, its date and time given as a pattern.
const std::regex bannerPattern ("\r\n\\*{58}\r\n======= log started ========\r\n"
                                "Log started: [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} "
                                "[0-9]{1,2}:[0-9]{2}:[0-9]{2}(am|pm)\r\n\r\n");

// Splits a log into the text before the last banner and checks that banner.
std::string textBeforeLastBanner (const std::string& log)
{
    // The line break before the stars ties the match to the banner's beginning. Four stars alone
    // would match near the end of the row of 58.
    const auto start = log.rfind ("\r\n****");
    EXPECT_NE (start, std::string::npos);
    // regex_match has to cover the whole remainder, so anything written after the banner fails
    // here too.
    EXPECT_TRUE (std::regex_match (log.substr (start), bannerPattern)) << log.substr (start);
    return log.substr (0, start);
}

// Reads the stored total from the XML, because a further Resources object would add its own
// lifetime to it. A missing file or entry gives -1, which no real total can equal, and the value
// is parsed as 64 bits.
juce::int64 storedTimeOpened (const TempHome& home)
{
    auto xml = juce::parseXML (dataFolder (home).getChildFile ("config"));
    if (xml == nullptr)
        return -1;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "timeOpened")
            return value->getStringAttribute ("val").getLargeIntValue();
    return -1;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Error log

struct LogCase
{
    // Becomes the test's name suffix, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* what;
    size_t size;
    std::vector<std::pair<size_t, char>> marks; // bytes placed into a file of 'x'
    std::optional<size_t> keptFrom;             // empty: the file stays as it was
};

class ErrorLogTrimming : public ::testing::TestWithParam<LogCase>
{
};

// Writes a prepared log, lets one Resources object come and go, and compares what stands before
// the new banner with the tail that should have been kept.
TEST_P (ErrorLogTrimming, KeepsTheTailFromItsFirstLineBreak)
{
    TempHome home;
    const auto& c = GetParam();
    std::string original (c.size, 'x');
    for (auto [at, byte] : c.marks)
        original[at] = byte;

    const auto log = dataFolder (home).getChildFile ("error-log.txt");
    writeBytes (log, original);

    {
        Resources resources;
    }

    // The kept part includes the line break itself. For oneByteOver the tail begins at byte 1, so
    // the break at 0 lies outside it and the text is kept from byte 500.
    const auto expected = c.keptFrom ? original.substr (*c.keptFrom) : original;
    EXPECT_EQ (textBeforeLastBanner (readBytes (log)), expected);
}

// A log of this many bytes is left alone, and one byte more causes trimming. The same number is
// the length of the tail that is searched.
constexpr size_t limit = 131072;

// With a size of limit + 100 the tail starts at byte 100: a break at 100 is the first byte
// searched, while one at 50 is missed and the file stays whole. A NUL at 200 also ends the search
// before the break at 300.
INSTANTIATE_TEST_SUITE_P (
    Sizes, ErrorLogTrimming,
    ::testing::Values (
        LogCase{"exactlyAtTheLimit", limit, {{10, '\n'}}, std::nullopt},
        LogCase{"oneByteOver", limit + 1, {{0, '\n'}, {500, '\n'}}, 500},
        LogCase{"breakOnTheFirstTailByte", limit + 100, {{100, '\n'}}, 100},
        // The kept text starts with the break, so its first line is empty.
        LogCase{"carriageReturnCounts", limit + 100, {{300, '\r'}, {301, '\n'}}, 300},
        LogCase{"noLineBreakInTheTail", limit + 100, {{50, '\n'}}, std::nullopt},
        LogCase{"nulBeforeTheBreak", limit + 100, {{200, '\0'}, {300, '\n'}}, std::nullopt}),
    [] (const auto& info) { return std::string (info.param.what); });

TEST (ErrorLog, MissingLogIsCreatedWithItsFoldersAndHoldsOneBanner)
{
    TempHome home;
    {
        Resources resources;
    }
    // Matching the complete file against one banner proves that nothing was written before or
    // after it.
    const auto text = readBytes (dataFolder (home).getChildFile ("error-log.txt"));
    EXPECT_TRUE (std::regex_match (text, bannerPattern)) << text;
}

TEST (ErrorLog, EveryObjectAppendsOneBanner)
{
    TempHome home;
    {
        Resources first;
        Resources second;
    }
    {
        // Both pointers are alive together and share one object, so this block adds one banner.
        // With the two separate objects above, the total is three, not four.
        juce::SharedResourcePointer<Resources> shared;
        juce::SharedResourcePointer<Resources> sameObject;
    }

    const auto text = readBytes (dataFolder (home).getChildFile ("error-log.txt"));
    size_t banners = 0;
    for (auto at = text.find ("======= log started ========"); at != std::string::npos;
         at = text.find ("======= log started ========", at + 1))
        ++banners;
    EXPECT_EQ (banners, 3u);
}

// ---------------------------------------------------------------------------------------------
// Data folders

TEST (DataFolders, PerUserFolderFollowsXdgConfigHomeAndIsCreated)
{
    TempHome home;
    const auto folder = Resources::getDataFolder();
    EXPECT_EQ (folder, dataFolder (home));
    EXPECT_TRUE (folder.isDirectory());

    // Removing the folder and asking again shows that creation is attempted on later calls too,
    // not just the first.
    folder.deleteRecursively();
    EXPECT_TRUE (Resources::getDataFolder().isDirectory());
}

TEST (DataFolders, PerUserFolderFallsBackToDotConfigInHome)
{
    TempHome home;
    // The cast gives the list's elements one common type, const char*, which a bare nullptr would
    // prevent. Null stands for an unset variable; an empty or relative value must lead to the same
    // fallback.
    for (const char* xdg : {static_cast<const char*> (nullptr), "", "relative/config"})
    {
        if (xdg == nullptr)
            ::unsetenv ("XDG_CONFIG_HOME");
        else
            ::setenv ("XDG_CONFIG_HOME", xdg, 1);

        EXPECT_EQ (Resources::getDataFolder(),
                   home.getHome().getChildFile (".config/palvex/quorlin piano lite"))
            << (xdg == nullptr ? "unset" : xdg);
    }
}

TEST (DataFolders, UncreatablePerUserFolderIsReportedOnce)
{
    TempHome home;
    // An ordinary file in the parent's place makes creation fail even for a user whom folder
    // permissions would not stop.
    const auto blocker = home.getHome().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    ::setenv ("XDG_CONFIG_HOME", blocker.getFullPathName().toRawUTF8(), 1);

    ::testing::internal::CaptureStderr();
    const auto folder = Resources::getDataFolder();
    // Asks a second time inside the capture, so a repeated report would show up in the text
    // examined below.
    Resources::getDataFolder();
    const auto said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (folder, blocker.getChildFile ("palvex/quorlin piano lite"));
    EXPECT_FALSE (folder.exists());
    const auto first = said.find (folder.getFullPathName().toStdString());
    ASSERT_NE (first, std::string::npos) << said;
    // Searching on from one character past the first hit finds a second mention of the path if
    // there is one.
    EXPECT_EQ (said.find (folder.getFullPathName().toStdString(), first + 1), std::string::npos)
        << said;
}

TEST (DataFolders, MachineWideFolderIsMovableAndItsFailureIsSilent)
{
    TempHome home;
    EXPECT_EQ (Resources::getSystemDataFolder(), home.getSystemDataFolder());
    EXPECT_TRUE (home.getSystemDataFolder().isDirectory());

    const auto blocker = home.getHome().getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // The variable is changed after a first successful lookup, so the new path is returned only if
    // the environment is read again.
    const auto unreachable = blocker.getChildFile ("system");
    ::setenv ("QUORLIN_SYSTEM_DATA_DIR", unreachable.getFullPathName().toRawUTF8(), 1);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ (Resources::getSystemDataFolder(), unreachable);
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
}

TEST (DataFolders, MachineWideFolderDefaultsToOpt)
{
    TempHome home;
    ::unsetenv ("QUORLIN_SYSTEM_DATA_DIR");
    // Only the path: creating it under /opt may be refused here, and that is no error.
    EXPECT_EQ (Resources::getSystemDataFolder(), juce::File ("/opt/palvex/quorlin piano lite"));
}

// ---------------------------------------------------------------------------------------------
// Configuration file

TEST (ConfigFile, FirstUseCreatesAnEmptyFileThatTheDelayedSaveFills)
{
    TempHome home;
    const auto file = dataFolder (home).getChildFile ("config");
    Resources resources;
    // Constructing Resources does not touch the config file; the first getConfigFile() call
    // creates it.
    EXPECT_FALSE (file.exists());

    auto& config = resources.getConfigFile();
    ASSERT_NE (config, nullptr);
    // Compares the addresses of the returned references, so both calls must hand out the same
    // owning pointer, not merely the same file.
    EXPECT_EQ (&config, &resources.getConfigFile());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);

    // Taken before the first change, so the measured time cannot come out shorter than the real
    // delay.
    const auto changedAt = juce::Time::getMillisecondCounterHiRes();
    config->setValue ("answer", 42);
    config->setValue ("favorites", "<favorites><favorite path=\"Bass/Sub.pvpreset\"/></favorites>");
    EXPECT_EQ (file.getSize(), 0);

    // The delayed save is driven by a timer on the message loop, so nothing would be written
    // without pumping. 8000 ms is the limit for waiting, while the check below demands at least
    // 2900 ms.
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return file.getSize() > 0; }, 8000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - changedAt, 2900.0);

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    auto* answer = xml->getChildByAttribute ("name", "answer");
    ASSERT_NE (answer, nullptr);
    EXPECT_EQ (answer->getTagName(), "VALUE");
    EXPECT_EQ (answer->getStringAttribute ("val"), "42");

    // A value that parses as XML is kept as the element's child.
    auto* favorites = xml->getChildByAttribute ("name", "favorites");
    ASSERT_NE (favorites, nullptr);
    EXPECT_FALSE (favorites->hasAttribute ("val"));
    ASSERT_NE (favorites->getChildByName ("favorites"), nullptr);
    EXPECT_EQ (favorites->getChildByName ("favorites")
                   ->getChildByName ("favorite")
                   ->getStringAttribute ("path"),
               "Bass/Sub.pvpreset");
}

TEST (ConfigFile, DestructionSavesPendingChangesAtOnce)
{
    TempHome home;
    {
        Resources resources;
        resources.getConfigFile()->setValue ("customSamplePath", "/data/samples");
    }
    // No messages were pumped in between, so the value can have reached the disk only through the
    // first object's destruction.
    Resources reopened;
    EXPECT_EQ (reopened.getConfigFile()->getValue ("customSamplePath"), "/data/samples");
}

TEST (ConfigFile, UnreadableContentsGiveEmptyValuesAndAreReplacedOnSave)
{
    TempHome home;
    const auto file = dataFolder (home).getChildFile ("config");
    writeBytes (file, "not a properties file <");
    {
        Resources resources;
        // Contents that cannot be parsed give an empty set, not a null pointer, so the caller can
        // store values straight away.
        EXPECT_EQ (resources.getConfigFile()->getAllProperties().size(), 0);
        resources.getConfigFile()->setValue ("k", "v");
    }
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
}

TEST (ConfigFile, KeysAreCaseSensitive)
{
    TempHome home;
    Resources resources;
    resources.getConfigFile()->setValue ("TimeOpened", 5);
    // The two keys differ in their first letter alone. A lookup that ignored case would mix a
    // caller's key with the total that Resources keeps itself.
    EXPECT_FALSE (resources.getConfigFile()->containsKey ("timeOpened"));
    EXPECT_EQ (resources.getConfigFile()->getIntValue ("TimeOpened"), 5);
}

// Both threads are released at once, many times over, each time against a fresh object.
TEST (ConfigFile, TwoThreadsAskingFirstGetOneObject)
{
    TempHome home;
    for (int round = 0; round < 50; ++round)
    {
        // Keeps the shared object alive until the checks are done, since the pointers in seen
        // would otherwise dangle once the threads end. Releasing it at the end of the round gives
        // the next round a new object.
        juce::SharedResourcePointer<Resources> holder;
        std::latch start (2);
        juce::PropertiesFile* seen[2]{};

        auto ask = [&] (int index)
        {
            juce::SharedResourcePointer<Resources> resources;
            // Each thread gets its pointer first and then waits for the other, so that both first
            // calls to getConfigFile() fall as close together as possible.
            start.arrive_and_wait();
            auto& config = resources->getConfigFile();
            config->setValue ("thread" + juce::String (index), round);
            seen[index] = config.get();
        };

        std::thread first (ask, 0);
        std::thread second (ask, 1);
        first.join();
        second.join();

        ASSERT_NE (seen[0], nullptr);
        ASSERT_EQ (seen[0], seen[1]) << "round " << round;
        // A lost write would show as -1 in round 0, or as an earlier round's number read back from
        // the saved file.
        EXPECT_EQ (seen[0]->getIntValue ("thread0", -1), round);
        EXPECT_EQ (seen[0]->getIntValue ("thread1", -1), round);
    }
}

// ---------------------------------------------------------------------------------------------
// Time opened

TEST (TimeOpened, FirstObjectStoresItsOwnLifetime)
{
    TempHome home;
    {
        Resources resources;
        juce::Thread::sleep (60);
    }
    const auto stored = storedTimeOpened (home);
    EXPECT_GE (stored, 60);
    // The generous upper bound still catches a stored clock time or a wrong unit.
    EXPECT_LT (stored, 60000);
}

TEST (TimeOpened, EveryObjectAddsItsLifetime)
{
    TempHome home;
    {
        Resources resources;
        // Stands in for the total of earlier runs; destruction adds the lifetime to it and must
        // not overwrite it.
        resources.getConfigFile()->setValue ("timeOpened", 1000);
    }
    const auto afterFirst = storedTimeOpened (home);
    EXPECT_GE (afterFirst, 1000);
    {
        Resources resources;
        juce::Thread::sleep (40);
    }
    EXPECT_GE (storedTimeOpened (home), afterFirst + 40);
}

TEST (TimeOpened, TotalsBeyondThirtyTwoBitsReadBackAsWritten)
{
    TempHome home;
    // Larger than 2^32, which is 4,294,967,296. Cut to 32 bits it would read back as 705,032,704
    // and fail the lower bound.
    constexpr juce::int64 longRun = 5'000'000'000;
    {
        Resources resources;
        resources.getConfigFile()->setValue ("timeOpened", juce::var (longRun));
    }
    const auto stored = storedTimeOpened (home);
    EXPECT_GE (stored, longRun);
    EXPECT_LT (stored, longRun + 60000);
}
