#include "framework/webui/DevicesAttachment.h"
#include "tests/framework/webui/attachments/StandInOpener.h"
#include "tests/support/ConnectedProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using attachment_tests::StandInOpener;
using testing_support::ConnectedProcessorRig;

// Returns the text with its quotes and escapes, ready to be put into a JSON argument list.
std::string quoted (const juce::String& text)
{
    return choc::json::getEscapedQuotedString (text.toStdString());
}

// Goes through fromUTF8 because juce::String's plain const char* constructor expects ASCII and
// would not keep a name such as "Sampl\xc3\xa9s" intact.
std::string quoted (const char* utf8) { return quoted (juce::String::fromUTF8 (utf8)); }

TEST (PluginInfoAttachment, TellsThePageWhatItRunsIn)
{
    ConnectedProcessorRig rig;
    // The answers are compared as JSON text, so the number type counts too: the time opened is a
    // whole 0, the CPU load a floating-point 0.0.
    const std::pair<const char*, const char*> answers[] = {
        {"juce_getCurrentVersion", R"("1.0.7")"},
        {"juce_getPluginName", R"("quorlin piano lite")"},
        {"juce_getIsDebug", "false"},
        {"juce_getIsBeta", "false"},
        {"juce_getPlatform", R"("Linux")"},
        {"juce_getDebugVersionString", R"("")"},
        {"juce_getProductSlug", R"("quorlin-lite")"},
        {"juce_getTimeOpened", "0"},
        {"juce_getCpuLoad", "0.0"},
    };
    // Each function is given an argument it has no use for, which must not change its answer or
    // make it fail.
    for (const auto& [function, json] : answers)
        EXPECT_EQ (choc::json::toString (rig.callOk (function, R"(["ignored"])")), json)
            << function;

    // One identifier a run: 32 lower-case hexadecimal digits.
    const auto uuid = rig.callOk ("juce_getUUID").getString();
    EXPECT_EQ (uuid.size(), 32u);
    EXPECT_EQ (uuid.find_first_not_of ("0123456789abcdef"), std::string::npos) << uuid;
    EXPECT_EQ (rig.callOk ("juce_getUUID").getString(), uuid);
}

TEST (PluginInfoAttachment, TheTimeOpenedIsAWhole64BitCount)
{
    ConnectedProcessorRig rig;
    // 6000000000 is more than 4294967295, the largest unsigned 32-bit number, so a count cut to 32
    // bits anywhere on the way would come back different.
    rig.processor->getResources().getConfigFile()->setValue ("timeOpened", "6000000000");
    EXPECT_EQ (choc::json::toString (rig.callOk ("juce_getTimeOpened")), "6000000000");
}

TEST (PluginInfoAttachment, NamesThePluginFormat)
{
    using juce::AudioProcessor;
    const std::pair<AudioProcessor::WrapperType, const char*> formats[] = {
        {AudioProcessor::wrapperType_Standalone, "Standalone"},
        {AudioProcessor::wrapperType_VST, "VST2"},
        {AudioProcessor::wrapperType_VST3, "VST3"},
        {AudioProcessor::wrapperType_AudioUnit, "AU"},
        {AudioProcessor::wrapperType_AAX, "AAX"},
        {AudioProcessor::wrapperType_AudioUnitv3, ""},
        {AudioProcessor::wrapperType_Undefined, ""},
    };
    // The last two formats in the table have no name for the page and give an empty string, not an
    // error.
    for (const auto& [type, name] : formats)
        EXPECT_EQ (palvex::PluginInfoAttachment::getWrapperTypeName (type), name);

    // The standalone wrapper builds its processor as a standalone one.
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Standalone);
    // The rig must be built between the two calls: JUCE reads the type while a processor is
    // constructed. Setting it back to undefined keeps it from reaching processors built by later
    // tests.
    ConnectedProcessorRig rig;
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (rig.callOk ("juce_getWrapperType").getString(), "Standalone");
}

TEST (PluginInfoAttachment, OpensOnlyWebAddressesWithOneArgument)
{
    ConnectedProcessorRig rig;
    StandInOpener opener;
    const auto work = rig.home.getHome().getChildFile ("work");
    ASSERT_TRUE (work.createDirectory());
    const auto oldWorkingFolder = juce::File::getCurrentWorkingDirectory();
    // A relative "touch pwned" run by a shell would leave its file in this new, empty folder,
    // where the end of the test looks for it.
    ASSERT_TRUE (work.setAsCurrentWorkingDirectory());

    ::testing::internal::CaptureStderr();
    // Covers other schemes, an empty text, an address without a host, control characters, a space,
    // a zero character and something that looks like an option. The refusal goes to stderr; the
    // page itself still gets "ok" with no data.
    for (const auto* refused :
         {R"(["file:///etc/passwd"])", "[\"javascript:alert(1)\"]", R"([""])", R"(["https://"])",
          R"(["https://a.example/\u0007"])", R"(["http://a.example/x\ny"])",
          R"(["http://a b.example/"])", R"(["https://a.example/\u0000x"])", R"(["-h"])"})
        EXPECT_TRUE (rig.callOk ("juce_openURL", refused).isVoid()) << refused;
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE (said.find ("only http and https"), std::string::npos) << said;

    // ${IFS} stands in for the space that would get the address refused. It is therefore passed
    // on, and only a shell would expand it.
    rig.callOk ("juce_openURL",
                R"(["https://example.com/a?b=$(touch${IFS}pwned)&c=`touch${IFS}pwned`"])");
    // An argument that is not text does not fail: the run it starts opens makerAddress, as the
    // expected list below shows.
    rig.callOk ("juce_openURL", "[5]");
    ASSERT_TRUE (opener.waitForRuns (2));
    // Leaves time for a third run to appear, since waitForRuns alone would be content with the
    // first two.
    testing_support::pumpMessagesFor (100);
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    oldWorkingFolder.setAsCurrentWorkingDirectory();

    // The runs are processes of their own and may end in either order.
    auto runs = opener.getRuns();
    std::sort (runs.begin(), runs.end());
    EXPECT_EQ (runs, (std::vector<std::vector<std::string>>{
                         {"https://example.com/a?b=$(touch${IFS}pwned)&c=`touch${IFS}pwned`"},
                         {palvex::PluginInfoAttachment::makerAddress}}));
    EXPECT_FALSE (work.getChildFile ("pwned").exists());
    EXPECT_EQ (rig.callError ("juce_openURL"), "Index out of range");
}

TEST (PluginInfoAttachment, WithoutAnOpenerNothingStartsAndOneLineSaysSo)
{
    ConnectedProcessorRig rig;
    // Passing false sets up the case where no opener can be found.
    StandInOpener noOpener (false);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE (rig.callOk ("juce_openURL", R"(["https://example.com/"])").isVoid());
    const auto said = ::testing::internal::GetCapturedStderr();
    // One newline means exactly one line was written, so the message is not repeated.
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE (said.find ("no xdg-open"), std::string::npos) << said;
}

//==============================================================================
TEST (FileIOAttachment, AnswersForThePathThePageHolds)
{
    ConnectedProcessorRig rig;
    // The accented name checks that UTF-8 survives the way from the JSON argument to the file
    // system.
    const auto folder = rig.home.getHome().getChildFile (juce::String::fromUTF8 ("Sampl\xc3\xa9s"));
    ASSERT_TRUE (folder.createDirectory());
    const auto missing = folder.getChildFile ("not-there.wav");

    struct Case
    {
        std::string argument; // JSON
        bool exists;
        bool writable;
    };
    // The missing file counts as writable because JUCE then asks about the folder it would be
    // created in. The path with "~" resolves to the rig's temporary home. An empty text, a number
    // and null answer false to both questions instead of failing.
    const Case cases[] = {
        {quoted (folder.getFullPathName()), true, true},
        {quoted (missing.getFullPathName()), false, true},
        {quoted ("~/Sampl\xc3\xa9s"), true, true},
        {R"("")", false, false},
        {"42", false, false},
        {"null", false, false},
    };
    for (const auto& c : cases)
    {
        const auto args = "[" + c.argument + "]";
        EXPECT_EQ (rig.callOk ("juce_doesFileExist", args).getBool(), c.exists) << args;
        EXPECT_EQ (rig.callOk ("juce_doesFileHaveWriteAccess", args).getBool(), c.writable) << args;
    }
    EXPECT_EQ (rig.callError ("juce_doesFileExist"), "Index out of range");
}

TEST (FileIOAttachment, RevealsWhatExistsWithOneArgumentAndNoShell)
{
    ConnectedProcessorRig rig;
    StandInOpener opener;
    const auto work = rig.home.getHome().getChildFile ("work");
    // The folder name holds spaces and three forms of shell command, so it arrives as one
    // unchanged argument only if no shell reads it.
    const auto tricky = work.getChildFile ("a $(touch pwned) `touch pwned` ;touch pwned");
    ASSERT_TRUE (tricky.createDirectory());
    const auto file = tricky.getChildFile ("take.wav");
    ASSERT_TRUE (file.create());
    const auto oldWorkingFolder = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (work.setAsCurrentWorkingDirectory());

    // Neither the empty path nor the missing one may start a run; if one did, the exact list of
    // two runs below would not match.
    rig.callOk ("juce_revealPath", R"([""])");
    rig.callOk ("juce_revealPath",
                "[" + quoted (tricky.getChildFile ("missing").getFullPathName()) + "]");
    rig.callOk ("juce_revealPath", "[" + quoted (file.getFullPathName()) + "]");
    rig.callOk ("juce_revealPath", "[" + quoted (tricky.getFullPathName()) + "]");
    ASSERT_TRUE (opener.waitForRuns (2));
    testing_support::pumpMessagesFor (100);
    oldWorkingFolder.setAsCurrentWorkingDirectory();

    // A file shows as its folder; a folder as itself.
    const auto folderPath = tricky.getFullPathName().toStdString();
    // Both runs have the same single argument, so the order in which they end does not matter and
    // no sorting is needed.
    EXPECT_EQ (opener.getRuns(),
               (std::vector<std::vector<std::string>>{{folderPath}, {folderPath}}));
    EXPECT_FALSE (work.getChildFile ("pwned").exists());
}

//==============================================================================
TEST (DevicesAttachment, DeviceFunctionsArePlaceholders)
{
    testing_support::RecordingConnection connection;
    palvex::DevicesAttachment devices (connection);
    // No processor is there to register the attachment, so the test has to bind its functions
    // itself.
    devices.addBindings();

    const std::vector<std::string> placeholders{
        "juce_showStandaloneAudioSettings",  "juce_setAudioDeviceType",
        "juce_getAudioDeviceType",           "juce_getAudioDeviceTypes",
        "juce_getAudioDeviceSetup",          "juce_setAudioDeviceSetup",
        "juce_getAvailableSampleRates",      "juce_getAvailableBufferSizes",
        "juce_getAvailableOutputDevices",    "juce_getAvailableInputDevices",
        "juce_getAvailableMidiInputDevices", "juce_setMidiInputDevicesEnabled"};
    const auto names = connection.getBoundNames();
    // Twelve placeholders, one function before them and two after make 15. The fixed count keeps
    // the iterator arithmetic below within the list.
    ASSERT_EQ (names.size(), 15u);
    EXPECT_EQ (names.front(), "juce_getCurrentVersion");
    EXPECT_EQ (std::vector<std::string> (names.begin() + 1, names.end() - 2), placeholders);
    EXPECT_EQ (names.back(), "juce_getDebugVersionString");

    for (const auto& name : placeholders)
    {
        // Placeholders accept arguments of any shape, or none as in the second call, and answer
        // "ok" with null, so a page calling them gets no error.
        EXPECT_EQ (choc::json::toString (connection.call (name, R"([["In 1", "In 2"], true])")),
                   R"({"status": "ok", "data": null})")
            << name;
        EXPECT_EQ (choc::json::toString (connection.call (name)),
                   R"({"status": "ok", "data": null})")
            << name;
    }

    EXPECT_EQ (connection.call ("juce_getCurrentVersion")["data"].getString(), "1.0.7");
    // Read once and kept, so that the type and range checks look at the same reading.
    const auto first = choc::value::Value (connection.call ("juce_getMillisecondTime")["data"]);
    EXPECT_TRUE (first.isInt());
    EXPECT_GE (first.getInt64(), 0);
    // The time fits an unsigned 32-bit counter, so it is at most 4294967295. The cast keeps the
    // comparison between signed 64-bit values.
    EXPECT_LE (first.getInt64(), (std::int64_t)0xffffffff);
    const auto text = connection.call ("juce_getDebugVersionString")["data"].getString();
    // The branch and commit depend on the build, so only the parts that are in every such text are
    // checked: the leading space and the '#'.
    EXPECT_EQ (text.front(), ' ');
    EXPECT_NE (text.find ('#'), std::string::npos);
}

TEST (DevicesAttachment, TheDebugVersionText)
{
    // "main" and "master" are left out and other branches stand before the '#'. The match is on
    // the whole name, so "mainline" is kept. A null dirty text means no '!', while any other
    // pointer adds one, even to an empty string as in the second case.
    const struct
    {
        const char* branch;
        const char* dirty;
        const char* expected;
    } cases[] = {
        {"main", nullptr, " #381c3fb (Apr  2 2025)"},
        {"master", "", " #381c3fb! (Apr  2 2025)"},
        {"main", " M file.cpp", " #381c3fb! (Apr  2 2025)"},
        {"feature/keys", nullptr, " feature/keys#381c3fb (Apr  2 2025)"},
        {"mainline", "x", " mainline#381c3fb! (Apr  2 2025)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (palvex::DevicesAttachment::getDebugVersionString (c.branch, "381c3fb", c.dirty,
                                                                     "Apr  2 2025"),
                   c.expected);
}

TEST (DevicesAttachment, ReplacesTheInformationAttachmentsVersionFunctions)
{
    // Registered after the standard six, its binding of a name is the one that runs.
    struct WithDevices : testing_support::TestConnectedProcessor
    {
        explicit WithDevices (std::unique_ptr<palvex::UIConnection> c)
            : TestConnectedProcessor (std::move (c), testing_support::rigDeclarations),
              devices (getUIConnection())
        {
            // Runs in the constructor body, when the base has already bound its own functions, so
            // this binding of a shared name comes later.
            addUIAttachment (devices);
        }
        // A member of the derived class is destroyed before the base, so the attachment goes while
        // the connection it uses still exists.
        palvex::DevicesAttachment devices;
    };

    testing_support::TempHome home;
    auto connection = std::make_unique<testing_support::RecordingConnection>();
    auto& recording = *connection;
    WithDevices processor (std::move (connection));
    // The information attachment answers this name with an empty string, so any text at all shows
    // that the device attachment replied.
    EXPECT_NE (recording.call ("juce_getDebugVersionString")["data"].getString(), "");
}
} // namespace
