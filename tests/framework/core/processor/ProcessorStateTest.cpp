/*
 * Checks the state block that a processor hands to its host and takes back. A block is a four-byte
 * magic, a little-endian length, one line of XML and a zero byte; the XML carries the settings as
 * JSON text and the path of the last loaded preset. The fixture saves and restores such blocks
 * against a presets folder, while `makeState` builds them by hand so that either text can be wrong
 * on its own. The two parameterised suites then cover damaged blocks, which must change nothing,
 * and preset paths, which may clear, replace or leave the last loaded preset.
 */
#include "tests/framework/core/TestProcessor.h"
#include "tests/support/TempDir.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

namespace
{
using palvex::Parameter;
using testing_support::configDeclarations;
using testing_support::TestProcessor;

// The byte-exact test depends on this text: its expected XML lists the parameters in this order
// and starts gain at -6.0. Changing a uid, the order or a default means changing that XML too.
constexpr const char* smallDeclarations = "gain:\n"
                                          "  name: gain\n"
                                          "  type: db\n"
                                          "  range: {min: -60, max: 12, step: 0.5}\n"
                                          "  default: -6\n"
                                          "bypass:\n"
                                          "  name: bypass\n"
                                          "  type: toggle\n";

// Takes the size from the block rather than stopping at a zero, so the zero byte that ends every
// block stays part of the comparison.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return {static_cast<const char*> (block.getData()), block.getSize()};
}

/** A state block as the standalone wrapper would hand it over, with any texts. */
juce::MemoryBlock makeState (const juce::String& stateText, const juce::String& path)
{
    juce::ValueTree tree ("stateTree");
    tree.setProperty ("state", stateText, nullptr);
    tree.setProperty ("lastLoadedPresetPath", path, nullptr);
    juce::MemoryBlock block;
    // Adds the same magic, length and closing zero that `getStateInformation` is expected to
    // write, so the result differs from a real block only in its two texts.
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}

void setLengthField (juce::MemoryBlock& block, juce::uint32 length)
{
    // The length sits in bytes 4 to 7, lowest byte first: 100000 is 0x000186a0 and is stored as a0
    // 86 01 00. The block must already hold at least those eight bytes.
    for (int i = 0; i < 4; ++i)
        block[4 + i] = (char)((length >> (8 * i)) & 0xff);
}

struct ProcessorState : ::testing::Test
{
    // Members are built in this order and destroyed in reverse: the temporary home exists before
    // the shared resources are obtained, and they exist before `presets` asks them for its folder.
    testing_support::TempHome home;
    juce::SharedResourcePointer<Resources> resources;
    juce::File presets = resources->getPresetsFolder();

    juce::MemoryBlock save (palvex::Processor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restore (palvex::Processor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int)block.getSize());
    }

    /** Saves the processor's settings as a file preset in the presets folder. */
    FileBackedPreset savePreset (palvex::Processor& p, const std::string& name,
                                 const std::string& category = "Keys")
    {
        // The file lands at category/name.pvpreset below the presets folder, so "Warm" becomes
        // Keys/Warm.pvpreset. Saving alone does not make it the last loaded preset; a test that
        // needs that also passes the result to `queuePreset`.
        return FileBackedPreset::save (p.createPreset (name, false), category);
    }

    static float value (palvex::Processor& p, const char* uid)
    {
        // The lookup result is used unchecked, so the uid must be one that the processor's
        // declarations contain.
        return p.getParameter (uid)->getUserValue();
    }

    juce::String errorLogText() const
    {
        return Resources::getDataFolder().getChildFile ("error-log.txt").loadFileAsString();
    }
};

//==============================================================================
TEST_F (ProcessorState, BlockIsMagicLengthOneLineOfXmlAndAZero)
{
    TestProcessor processor (smallDeclarations);

    const auto bytes = bytesOf (save (processor));

    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <stateTree state=\"{&quot;name&quot;: "
        "&quot;init&quot;, &quot;description&quot;: &quot;&quot;, &quot;data&quot;: {}, "
        "&quot;paramStates&quot;: [[&quot;gain&quot;, -6.0, &quot;default&quot;, 0.0, false], "
        "[&quot;bypass&quot;, 0.0, &quot;default&quot;, 0.0, false]], &quot;modMatrix&quot;: "
        "[]}\" lastLoadedPresetPath=\"\"/>";
    // Counts the XML only, neither the eight bytes before it nor the zero after it.
    const auto length = (juce::uint32)xml.size();
    std::string expected = "VC2!";
    for (int i = 0; i < 4; ++i)
        expected += (char)((length >> (8 * i)) & 0xff);
    expected += xml;
    // Appended as a single character, because a zero inside a string literal would end the text
    // and be lost.
    expected += '\0';

    EXPECT_EQ (bytes, expected);
}

TEST_F (ProcessorState, NamesTheLastLoadedPresetAndItsRelativePath)
{
    TestProcessor processor (smallDeclarations);
    // The state is saved straight after queueing, so this also requires that the queued preset
    // already counts as the last loaded one by then.
    processor.queuePreset (savePreset (processor, "Flügel", "Grand Pianos"), false);

    // Skips the magic and the length, four bytes each; the block's closing zero ends the text. The
    // temporary block lives until the end of the statement, and the String keeps its own copy.
    const auto text =
        juce::String::fromUTF8 (static_cast<const char*> (save (processor).getData()) + 8);
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // Attributes are read by position, which pins their order as well: 0 is the settings, 1 is the
    // path. The path is relative to the presets folder and uses a forward slash.
    EXPECT_EQ (xml->getAttributeValue (1), "Grand Pianos/Flügel.pvpreset");
    EXPECT_EQ (choc::json::parse (xml->getAttributeValue (0).toStdString())["name"].getString(),
               "Flügel");
    // Outside printable ASCII, the writer uses character references: the text is plain ASCII.
    EXPECT_TRUE (
        text.containsOnly (" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                           "abcdefghijklmnopqrstuvwxyz{|}~"));
}

//==============================================================================
TEST_F (ProcessorState, RoundTripRestoresValuesConfigsLocksJitterBypassAndMatrix)
{
    TestProcessor processor (configDeclarations);
    auto& tone = *processor.getParameter ("tone");
    auto& time = *processor.getParameter ("time");
    auto& bypass = *processor.getParameter ("bypass");

    // Each setting made from here to the save is replaced by a different one afterwards, so a
    // match at the end can only come from the block.
    tone.setUserValueAsUserAction (5.0f);
    tone.setLocked (true);
    tone.setJitter (0.1f);
    time.setUserValueAsUserAction (7.0f); // seconds
    bypass.setUserValueAsUserAction (1.0f);
    SerializedMatrix matrix;
    matrix.entries = {{"lfo1", "param-tone", 0.5f, 10.0f, 20.0f, true}};
    processor.getModMatrix().loadSerializedMatrix (matrix);
    const auto saved = save (processor);

    // The lock has to go before the restore: a parameter that is locked at that moment keeps its
    // own settings, and 5 would never come back.
    tone.setLocked (false);
    tone.setUserValueAsUserAction (-3.0f);
    tone.setJitter (0.0f);
    time.setConfig (time.findConfig ("beats")); // 7 seconds became 4 bars
    time.setUserValueAsUserAction (0.25f);
    bypass.setUserValueAsUserAction (0.0f);
    // Emptied so that the entry compared below must have been rebuilt from the saved state.
    processor.getModMatrix().loadSerializedMatrix ({});

    restore (processor, saved);

    EXPECT_EQ (tone.getUserValue(), 5.0f);
    EXPECT_TRUE (tone.isLocked());
    EXPECT_EQ (tone.getJitter(), 0.1f);
    // The value is in the units of its config, so it is set once the config is back.
    EXPECT_EQ (time.getActiveConfig().name, "seconds");
    EXPECT_EQ (time.getUserValue(), 7.0f);
    EXPECT_EQ (bypass.getValue(), 1.0f);
    EXPECT_EQ (processor.getModMatrix().getSerializedMatrix().entries, matrix.entries);
    // No preset was queued before the save, so the block has an empty path and the restore leaves
    // none behind.
    EXPECT_FALSE (processor.getLastLoadedPreset().has_value());
}

TEST_F (ProcessorState, ParametersLockedWhenRestoringKeepTheirSettings)
{
    TestProcessor processor (configDeclarations);
    auto& tone = *processor.getParameter ("tone");
    auto& time = *processor.getParameter ("time");
    tone.setUserValueAsUserAction (5.0f);
    time.setUserValueAsUserAction (3.0f);
    const auto saved = save (processor);

    tone.setUserValueAsUserAction (-3.0f);
    tone.setJitter (0.2f);
    // Locked only after the save, so the block describes an unlocked tone at 5. What counts is the
    // lock at the time of restoring, and it also protects the jitter and the lock itself.
    tone.setLocked (true);
    // The unlocked counterpart: it goes from 9 back to the saved 3, which shows that the restore
    // did take place.
    time.setUserValueAsUserAction (9.0f);

    restore (processor, saved);

    EXPECT_EQ (tone.getUserValue(), -3.0f);
    EXPECT_EQ (tone.getJitter(), 0.2f);
    EXPECT_TRUE (tone.isLocked());
    EXPECT_EQ (time.getUserValue(), 3.0f);
}

TEST_F (ProcessorState, RestoringBringsBackTheLastLoadedPreset)
{
    TestProcessor processor (smallDeclarations);
    processor.getParameter ("gain")->setUserValueAsUserAction (-20.0f);
    processor.queuePreset (savePreset (processor, "Warm"), false);
    const auto saved = save (processor);

    // A second processor starts at the default of -6 with no preset, so both the -20 and the
    // preset must arrive through the block and the presets folder they share.
    TestProcessor other (smallDeclarations);
    restore (other, saved);

    ASSERT_TRUE (other.getLastLoadedPreset().has_value());
    EXPECT_EQ (other.getLastLoadedPreset()->preset.name, "Warm");
    EXPECT_EQ (other.getLastLoadedPreset()->file, presets.getChildFile ("Keys/Warm.pvpreset"));
    EXPECT_EQ (value (other, "gain"), -20.0f);
}

//==============================================================================
struct BadBlock
{
    const char* name;
    // Gets its own copy of a valid block and returns the damaged version.
    std::function<std::string (std::string valid)> spoil;
    // A part of the message expected on standard error, specific enough to show which check
    // refused the block.
    const char* reason;
};

// Uses `WithParamInterface` instead of `TestWithParam` because the fixture already derives from
// `::testing::Test`, which must be a base only once.
class RejectedBlocks : public ProcessorState, public ::testing::WithParamInterface<BadBlock>
{
};

TEST_P (RejectedBlocks, ChangeNothingAndSaySoOnStandardError)
{
    TestProcessor processor (smallDeclarations);
    processor.getParameter ("gain")->setUserValueAsUserAction (-30.0f);
    // Undamaged, this block would set gain to 6 and, having an empty path, clear the preset. Any
    // part of it that got through would therefore show against the -30 and "Kept" set here.
    const auto valid = bytesOf (makeState (R"({"paramStates": [["gain", 6, "default"]]})", ""));
    processor.queuePreset (savePreset (processor, "Kept"), false);

    const auto bad = GetParam().spoil (valid);
    ::testing::internal::CaptureStderr();
    processor.setStateInformation (bad.data(), (int)bad.size());
    const auto said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (value (processor, "gain"), -30.0f);
    ASSERT_TRUE (processor.getLastLoadedPreset().has_value());
    EXPECT_EQ (processor.getLastLoadedPreset()->preset.name, "Kept");
    EXPECT_NE (said.find ("Ignoring a plugin state"), std::string::npos) << said;
    EXPECT_NE (said.find (GetParam().reason), std::string::npos) << said;

    // The error log holds nothing but its start banner.
    const auto log = errorLogText();
    // A log file that cannot be read gives an empty text, which would pass the next check for
    // nothing. Finding the banner proves that the log was read.
    EXPECT_TRUE (log.contains ("======= log started ========"));
    EXPECT_FALSE (log.contains ("Ignoring")) << log;
}

// The smallest acceptable block is nine bytes: magic, length and one more, so eight is the largest
// size refused as too short. The last two cases keep the original length field, which is now
// larger than their data; since an excessive length is tolerated, they are refused for their
// content. The bytes ff and fe never occur in UTF-8.
INSTANTIATE_TEST_SUITE_P (
    Blocks, RejectedBlocks,
    ::testing::Values (
        BadBlock{"Empty", [] (std::string) { return std::string(); }, "fewer than 9"},
        BadBlock{"EightBytes", [] (std::string v) { return v.substr (0, 8); }, "fewer than 9"},
        BadBlock{"WrongMagic",
                 [] (std::string v)
                 {
                     v[3] = '?';
                     return v;
                 },
                 "VC2!"},
        BadBlock{"ZeroLength",
                 [] (std::string v)
                 {
                     // Only the length is cleared; the XML behind it stays intact, so the zero
                     // alone must cause the refusal.
                     v.replace (4, 4, std::string (4, '\0'));
                     return v;
                 },
                 "length field is 0"},
        BadBlock{"NotXml", [] (std::string v) { return v.substr (0, 8) + "not xml at all" + '\0'; },
                 "not XML"},
        BadBlock{"NotUtf8",
                 [] (std::string v) { return v.substr (0, 8) + "<a b=\"\xff\xfe\"/>" + '\0'; },
                 "not UTF-8"}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ProcessorState, LengthBeyondTheDataUsesTheBytesThatAreThere)
{
    // As signed 32-bit numbers the first two are -1 and the lowest value, and adding the eight
    // header bytes to the first wraps round to 7. The third is an ordinary number that is merely
    // larger than the block.
    for (const juce::uint32 length : {0xffffffffu, 0x80000000u, 100000u})
    {
        // A new processor for each length starts at -6, so a 6 left from the previous round cannot
        // hide a failure.
        TestProcessor processor (smallDeclarations);
        auto block = makeState (R"({"paramStates": [["gain", 6, "default"]]})", "");
        setLengthField (block, length);
        restore (processor, block);
        EXPECT_EQ (value (processor, "gain"), 6.0f) << length;
    }
}

TEST_F (ProcessorState, BadSettingsLeaveParametersAndMatrixButStillRestoreThePath)
{
    // Besides the empty text: JSON that breaks off, an object without `paramStates`, an entry with
    // a uid but no value, and an array where an object belongs.
    for (const auto* stateText :
         {"", "{not json", R"({"name": "no entries"})", R"({"paramStates": [["gain"]]})", "[1, 2]"})
    {
        TestProcessor processor (smallDeclarations);
        processor.getParameter ("gain")->setUserValueAsUserAction (-30.0f);
        SerializedMatrix matrix;
        matrix.entries = {{"lfo1", "param-gain", 0.5f, 1.0f, 2.0f, false}};
        processor.getModMatrix().loadSerializedMatrix (matrix);
        // Written but not queued, so "Grand" can become the last loaded preset only through the
        // path in the block.
        savePreset (processor, "Grand");

        ::testing::internal::CaptureStderr();
        restore (processor, makeState (stateText, "Keys/Grand.pvpreset"));
        const auto said = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ (value (processor, "gain"), -30.0f) << stateText;
        EXPECT_EQ (processor.getModMatrix().getSerializedMatrix().entries, matrix.entries);
        ASSERT_TRUE (processor.getLastLoadedPreset().has_value()) << stateText;
        EXPECT_EQ (processor.getLastLoadedPreset()->preset.name, "Grand");
        EXPECT_NE (said.find ("Ignoring the settings"), std::string::npos) << stateText;
    }
}

//==============================================================================
enum class Outcome
{
    // Afterwards there is no last loaded preset, although there was one before the restore.
    cleared,
    // The preset loaded before the restore, "Before", is still the last loaded one.
    unchanged,
    loaded
};

struct PathCase
{
    const char* name;
    const char* path; // "<outside>" stands for the absolute path of a preset outside the folder
    Outcome outcome;
    // Compared only when the outcome is `loaded`; the other cases leave it empty.
    const char* loadedName;
    // Whether standard error must mention the last loaded preset. False means that it must not, so
    // a missing file has to be passed over silently.
    bool reported;
};

class LastLoadedPresetPath : public ProcessorState, public ::testing::WithParamInterface<PathCase>
{
};

TEST_P (LastLoadedPresetPath, OnlyPresetFilesInsideThePresetsFolderAreRead)
{
    TestProcessor processor (smallDeclarations);
    // Writes the JSON straight to the given path, which allows extensions and places that saving
    // into a category does not give. `ASSERT_TRUE` requires a function that returns void, as this
    // lambda does.
    const auto writePresetFile = [&] (const juce::File& file, const std::string& name)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (
            choc::json::toString (processor.createPreset (name, false).getState())));
    };

    // Gives every case a preset to start from; without it, cleared and unchanged would look the
    // same.
    processor.queuePreset (savePreset (processor, "Before"), false);
    savePreset (processor, "Grand");
    writePresetFile (presets.getChildFile ("Keys/Upper.PVPRESET"), "Upper");
    // The content of this file and of the two outside the folder is a valid preset, so their
    // refusal must come from the extension or the place, not from reading them.
    writePresetFile (presets.getChildFile ("Keys/notes.txt"), "Notes");
    writePresetFile (presets.getParentDirectory().getChildFile ("outside.pvpreset"), "Outside");
    const auto outside = home.getHome().getChildFile ("elsewhere/secret.pvpreset");
    writePresetFile (outside, "Secret");
    ASSERT_TRUE (presets.getChildFile ("Keys/Broken.pvpreset").replaceWithText ("{oops"));
    ASSERT_TRUE (presets.getChildFile ("Keys/Empty.pvpreset").create());

    // The absolute path depends on the temporary home, which does not exist yet when the table of
    // cases is built, so it is filled in here.
    const auto path =
        juce::String (GetParam().path).replace ("<outside>", outside.getFullPathName());
    ::testing::internal::CaptureStderr();
    // The empty settings text causes a message of its own, which is why the check at the end looks
    // for the words about the preset and not for silence.
    restore (processor, makeState ({}, path));
    const auto said = ::testing::internal::GetCapturedStderr();

    const auto& last = processor.getLastLoadedPreset();
    switch (GetParam().outcome)
    {
    case Outcome::cleared:
        EXPECT_FALSE (last.has_value());
        break;
    case Outcome::unchanged:
        ASSERT_TRUE (last.has_value());
        EXPECT_EQ (last->preset.name, "Before");
        break;
    case Outcome::loaded:
        ASSERT_TRUE (last.has_value());
        EXPECT_EQ (last->preset.name, GetParam().loadedName);
        EXPECT_TRUE (last->file.isAChildOf (presets));
        break;
    }
    EXPECT_EQ (said.find ("last loaded preset") != std::string::npos, GetParam().reported) << said;
}

// Both climbing paths end at the same real file beside the presets folder: in
// Keys/../../outside.pvpreset the first step up returns to the folder and the second leaves it. An
// empty file clears the preset without a message, while one with broken JSON is reported and
// changes nothing.
INSTANTIATE_TEST_SUITE_P (
    Paths, LastLoadedPresetPath,
    ::testing::Values (
        PathCase{"EmptyClears", "", Outcome::cleared, "", false},
        PathCase{"PresetInACategory", "Keys/Grand.pvpreset", Outcome::loaded, "Grand", false},
        PathCase{"ExtensionInAnyCase", "Keys/Upper.PVPRESET", Outcome::loaded, "Upper", false},
        PathCase{"EmptyFileClears", "Keys/Empty.pvpreset", Outcome::cleared, "", false},
        PathCase{"MissingFile", "Keys/Missing.pvpreset", Outcome::unchanged, "", false},
        PathCase{"NotJson", "Keys/Broken.pvpreset", Outcome::unchanged, "", true},
        PathCase{"NotAPresetFile", "Keys/notes.txt", Outcome::unchanged, "", true},
        PathCase{"AFolder", "Keys", Outcome::unchanged, "", true},
        PathCase{"ClimbsOut", "../outside.pvpreset", Outcome::unchanged, "", true},
        PathCase{"ClimbsOutThroughACategory", "Keys/../../outside.pvpreset", Outcome::unchanged, "",
                 true},
        PathCase{"AbsolutePathOutside", "<outside>", Outcome::unchanged, "", true}),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
