/*
 * Calls the page functions for compression, stored values, tempo, signals, logging and the
 * clipboard with JSON argument lists, then compares their answers, error texts and the script
 * calls sent back to the page. ConnectedProcessorRig carries the calls, and quoted() turns a C++
 * string into an argument for them. deflateWith() and base64Of() build the streams that
 * decompression has to refuse. Taking the sent calls uses them up, so a test takes them right
 * after the step it checks. The UIData tests at the end need no rig and work on the store
 * directly.
 */
#include "tests/support/ConnectedProcessorRig.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>

namespace
{
using palvex::UtilAttachment;
using testing_support::ConnectedProcessorRig;

std::string quoted (const std::string& text) { return choc::json::getEscapedQuotedString (text); }

std::string base64Of (const std::string& bytes)
{
    return juce::Base64::toBase64 (bytes.data(), bytes.size()).toStdString();
}

// A decoding failure is recorded but does not stop the caller, which must check the size before it
// indexes the result.
std::vector<unsigned char> decodedBytes (const std::string& base64)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (juce::Base64::convertFromBase64 (out, juce::String (base64)));
    const auto* data = static_cast<const unsigned char*> (out.getData());
    return {data, data + out.getDataSize()};
}

/** Deflate with a window of the given bits: 15 zlib, -15 raw deflate, 31 gzip. */
std::string deflateWith (const std::string& text, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ (deflateInit2 (&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // compressBound reckons with the zlib wrapper; the 32 spare bytes leave room for the longer
    // gzip one. The single deflate call below must finish the stream, so the buffer has to hold
    // all of it.
    std::string out (compressBound ((uLong)text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (text.data()));
    stream.avail_in = (uInt)text.size();
    stream.next_out = reinterpret_cast<Bytef*> (out.data());
    stream.avail_out = (uInt)out.size();
    EXPECT_EQ (deflate (&stream, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case, so it is cut to the bytes really written; the slack
    // would otherwise follow the stream as stray zeros.
    out.resize (stream.total_out);
    deflateEnd (&stream);
    return out;
}

std::string sampleText (size_t bytes)
{
    std::string text;
    // The fixed seed gives the same text on every run, so a failure can be repeated.
    juce::Random random (42);
    while (text.size() < bytes)
        text += "Klavier " + std::to_string (random.nextInt (100000)) + " \xc3\xa9t\xc3\xa9 ";
    text.resize (bytes);
    return text;
}

TEST (UtilAttachment, CompressedTextComesBackWhole)
{
    ConnectedProcessorRig rig;
    EXPECT_EQ (rig.callOk ("juce_compressString", R"([""])").getString(), "eNoDAAAAAAE=");
    // A number in place of the text gives the same answer as the empty string, not an error.
    EXPECT_EQ (rig.callOk ("juce_compressString", "[42]").getString(), "eNoDAAAAAAE=");

    for (const auto& text :
         {std::string(), std::string ("gr\xc3\xbc\xc3\x9f dich \xe2\x9c\x93 \xe6\x97\xa5"),
          sampleText (1 << 20)})
    {
        const auto compressed =
            rig.callOk ("juce_compressString", "[" + quoted (text) + "]").getString();
        const auto bytes = decodedBytes (compressed);
        ASSERT_GE (bytes.size(), 2u);
        // The round trip alone would pass at any compression level. These header bytes also pin
        // the zlib wrapper and the level: zlib's default level writes a different second byte.
        EXPECT_EQ (bytes[0], 0x78);
        EXPECT_EQ (bytes[1], 0xDA);
        EXPECT_EQ (
            rig.callOk ("juce_decompressString", "[" + quoted (compressed) + "]").getString(),
            text);
    }
}

TEST (UtilAttachment, DecompressionErrorsAreNamed)
{
    ConnectedProcessorRig rig;
    const auto good = UtilAttachment::compress ("some text to keep");
    auto zlibBytes = deflateWith ("some text to keep", 15);
    auto badChecksum = zlibBytes;
    // Changes the last byte of the Adler-32 checksum that ends a zlib stream, so the data itself
    // still inflates and just the final comparison fails.
    badChecksum.back() ^= 0x55;

    // The numbers are zlib's own codes: -5 (Z_BUF_ERROR) when the input ends too early, -3
    // (Z_DATA_ERROR) when the bytes are wrong. Raw deflate and gzip get -3 because neither starts
    // with a zlib header. Text that is not strict base64, with a space, a trailing newline,
    // missing padding or a misplaced "=", is refused before zlib sees it. The explicit length 13
    // keeps the NUL and the eight characters after it in the string.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Exception during zlib decompression: (-5) "},
        {base64Of (zlibBytes.substr (0, 6)), "Exception during zlib decompression: (-5) "},
        {base64Of (deflateWith ("some text to keep", -15)),
         "Exception during zlib decompression: (-3) "},
        {base64Of (deflateWith ("some text to keep", 31)),
         "Exception during zlib decompression: (-3) "},
        {base64Of (badChecksum), "Exception during zlib decompression: (-3) "},
        {"eNoD AAAAAAE=", "Failed to decode string"},
        {"eNoDAAAAAAE=\n", "Failed to decode string"},
        {"eNoDAAAAAA", "Failed to decode string"},
        {"=NoDAAAAAAE=", "Failed to decode string"},
        // A page text ends at its NUL: what is left is a stream cut short.
        {std::string ("eNoD\0AAAAAAE=", 13), "Exception during zlib decompression: (-5) "},
    };
    for (const auto& [text, error] : cases)
        EXPECT_EQ (rig.callError ("juce_decompressString", "[" + quoted (text) + "]"), error)
            << text;

    // After all the failures above, a good text must still decompress on the same rig.
    EXPECT_EQ (rig.callOk ("juce_decompressString", "[" + quoted (good) + "]").getString(),
               "some text to keep");
    EXPECT_EQ (rig.callError ("juce_decompressString", "[]"), "Index out of range");
}

TEST (UtilAttachment, DecompressionStopsAtItsLimit)
{
    const auto zeros = UtilAttachment::compress (std::string (1000, '\0'));
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and throw with 999.
    EXPECT_EQ (UtilAttachment::decompress (zeros, 1000).size(), 1000u);
    EXPECT_THROW (UtilAttachment::decompress (zeros, 999), std::runtime_error);

    // A small text that would expand beyond 64 MiB is refused by the page function.
    ConnectedProcessorRig rig;
    const auto bomb =
        UtilAttachment::compress (std::string (UtilAttachment::maxDecompressedBytes + 1, 'a'));
    // Deflate shrinks a run of one letter about a thousandfold, so this text is small. The refusal
    // below therefore comes from the expanded size, not from the length of the argument.
    EXPECT_LT (bomb.size(), 200000u);
    EXPECT_NE (rig.callError ("juce_decompressString", "[" + quoted (bomb) + "]").find ("64 MiB"),
               std::string::npos);
}

//==============================================================================
TEST (UtilAttachment, ConfigurationValuesOfEveryKindSurviveReloadingTheFile)
{
    ConnectedProcessorRig rig;
    // Each pair holds the JSON sent and the string read back. Values return as text whatever their
    // kind, so true comes back as "1" and false as "0".
    const std::pair<const char*, const char*> kinds[] = {
        {"0.5", "0.5"},        {"3", "3"},
        {"-7", "-7"},          {"true", "1"},
        {"false", "0"},        {R"({"a": [1, 2]})", R"({"a": [1, 2]})"},
        {"null", "null"},      {"1099511627776", "1099511627776"}, // 2^40, whole
        {R"("text")", "text"},
    };

    for (size_t i = 0; i < std::size (kinds); ++i)
    {
        const auto key = "key" + std::to_string (i);
        EXPECT_TRUE (
            rig.callOk ("juce_saveInConfig", "[" + quoted (key) + ", " + kinds[i].first + "]")
                .isVoid());
        const auto sent = rig.connection().takeEvaluatedCalls();
        ASSERT_EQ (sent.size(), 1u);
        // The value is parsed and printed again, so the expected call has choc's own number and
        // object formatting rather than the spelling in the table.
        EXPECT_EQ (sent[0].text, "window.ui.configValueUpdated(\"" + key + "\"," +
                                     choc::json::toString (choc::json::parse (kinds[i].first)) +
                                     ");");
    }

    // Without the rebuild, the loads below could be answered from values still held in memory.
    rig.rebuild();
    for (size_t i = 0; i < std::size (kinds); ++i)
        EXPECT_EQ (
            rig.callOk ("juce_loadFromConfig", "[\"key" + std::to_string (i) + "\"]").getString(),
            kinds[i].second)
            << kinds[i].first;
    // A missing key answers void, which differs from a stored null: that one came back as the text
    // "null" above.
    EXPECT_TRUE (rig.callOk ("juce_loadFromConfig", R"(["missing"])").isVoid());
}

TEST (UtilAttachment, AnEmptyKeyStoresNothingButIsStillTold)
{
    ConnectedProcessorRig rig;
    rig.callOk ("juce_saveInConfig", R"(["", 5])");
    EXPECT_EQ (rig.takeCallTexts(),
               (std::vector<std::string>{R"(window.ui.configValueUpdated("",5);)"}));
    EXPECT_TRUE (rig.callOk ("juce_loadFromConfig", R"([""])").isVoid());
    EXPECT_EQ (rig.callError ("juce_saveInConfig", R"(["k"])"), "Index out of range");
}

TEST (UtilAttachment, AConfigurationThatCannotBeSavedAnswersAnError)
{
    ConnectedProcessorRig rig;
    auto& config = *rig.processor->getResources().getConfigFile();
    const auto file = config.getFile();
    file.deleteFile();
    // A folder now stands at the file's path, so writing the configuration there has to fail.
    ASSERT_TRUE (file.createDirectory());

    EXPECT_NE (rig.callError ("juce_saveInConfig", R"(["kept", 7])").find ("Cannot save"),
               std::string::npos);
    EXPECT_EQ (rig.takeCallTexts(),
               (std::vector<std::string>{R"(window.ui.configValueUpdated("kept",7);)"}));
    // The failed save does not undo the change: the page was told of the value, and it can still
    // be loaded in this session.
    EXPECT_EQ (rig.callOk ("juce_loadFromConfig", R"(["kept"])").getString(), "7");
    file.deleteRecursively();
}

TEST (UtilAttachment, ProcessorValuesAreStoredByKeyAndTold)
{
    ConnectedProcessorRig rig;
    auto& data = rig.processor->getUIData();

    // An empty key ends the call before any other argument is read.
    EXPECT_TRUE (rig.callOk ("juce_saveInProcessor", R"([""])").isVoid());
    // With a key that is not empty, the third argument is required, and its absence must leave the
    // store untouched.
    EXPECT_EQ (rig.callError ("juce_saveInProcessor", R"(["k", "v"])"), "Index out of range");
    EXPECT_TRUE (data.getEntries().empty());

    // The answer comes first; the event waits in the connection's queue.
    EXPECT_TRUE (rig.callOk ("juce_saveInProcessor", R"(["k", 5, true])").isVoid());
    EXPECT_EQ (rig.takeCallTexts(),
               (std::vector<std::string>{R"(window.ui.processorValueUpdated("k",5);)"}));
    // The event carries the number 5, but the store holds strings, so a value of another type is
    // kept as empty text.
    EXPECT_EQ (data.getEntries().at ("k"), (UIDataValue{"", true}));

    // The same key is replaced, value and flag together; the string "0" counts as false for the
    // flag.
    rig.callOk ("juce_saveInProcessor", R"(["k", "{\"x\": 1}", "0"])");
    EXPECT_EQ (data.getEntries().size(), 1u);
    EXPECT_EQ (data.getEntries().at ("k"), (UIDataValue{"{\"x\": 1}", false}));

    EXPECT_EQ (rig.callOk ("juce_loadFromProcessor", R"(["k"])").getString(), "{\"x\": 1}");
    EXPECT_TRUE (rig.callOk ("juce_loadFromProcessor", R"(["missing"])").isVoid());
    EXPECT_TRUE (rig.callOk ("juce_loadFromProcessor", R"([""])").isVoid());
    // Looking up a missing or empty key must not create an entry for it.
    EXPECT_EQ (data.getEntries().size(), 1u);
}

TEST (UtilAttachment, TheDefaultTempoIsAPositiveWholeNumber)
{
    ConnectedProcessorRig rig;
    // Fractions are cut, so 97.9 becomes 97, and a string counts by its leading number. Whatever
    // gives no usable tempo falls back to 120 instead of keeping the previous one: "fast" follows
    // 140 and still yields 120. Keep 200 as the last row, because the check after the loop relies
    // on it.
    const std::pair<const char*, double> tempos[] = {
        {"97.9", 97.0},       {R"("90")", 90.0},   {R"(" 140 bpm")", 140.0},
        {R"("fast")", 120.0}, {"null", 120.0},     {"0", 120.0},
        {"-5", 120.0},        {R"("nan")", 120.0}, {"1099511627776", 120.0},
        {"true", 1.0},        {"200", 200.0},
    };
    for (const auto& [argument, bpm] : tempos)
    {
        rig.callOk ("juce_setDefaultBPM", std::string ("[") + argument + "]");
        const auto got = rig.callOk ("juce_getDefaultBPM");
        // The answer must be a floating-point value even though the tempo is whole.
        EXPECT_TRUE (got.isFloat64()) << argument;
        EXPECT_EQ (got.castToFloat64 (0.0), bpm) << argument;
    }

    rig.processor->runBlock();
    EXPECT_EQ (rig.processor->getCurrentBPM(), 200.0);
}

TEST (UtilAttachment, SignalsGoBackToThePage)
{
    ConnectedProcessorRig rig;
    rig.callOk ("juce_emitSignal", R"(["only"])");
    rig.callOk ("juce_emitSignal", R"(["two", {"a": 1}, "dropped"])");
    rig.callOk ("juce_emitSignal", R"([3, null])");
    // One argument gives a call with one, and anything after the second is dropped. A name that is
    // not a string becomes empty, yet the signal is still sent.
    EXPECT_EQ (rig.takeCallTexts(),
               (std::vector<std::string>{R"(window.ui.onSignal("only");)",
                                         R"(window.ui.onSignal("two",{"a": 1});)",
                                         R"(window.ui.onSignal("",null);)"}));
}

TEST (UtilAttachment, LogLinesGoToStandardErrorOnly)
{
    ConnectedProcessorRig rig;
    ::testing::internal::CaptureStderr();
    rig.callOk ("juce_Log", R"(["hello from the page"])");
    rig.callOk ("juce_Log", "[5]");
    const auto said = ::testing::internal::GetCapturedStderr();
    // The second newline belongs to the number 5, which is logged as an empty line.
    EXPECT_EQ (said, "hello from the page\n\n");

    const auto log = rig.processor->getResources().getDataFolder().getChildFile ("error-log.txt");
    EXPECT_FALSE (log.loadFileAsString().contains ("hello from the page"));
}

TEST (UtilAttachment, TheClipboardCarriesPlainText)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the clipboard needs a display";

    ConnectedProcessorRig rig;
    rig.callOk ("juce_copyToClipboard", R"(["copied \u00e9"])");
    EXPECT_EQ (rig.callOk ("juce_getTextFromClipboard").getString(), "copied \xc3\xa9");
}

//==============================================================================
TEST (UIData, ReadsAStoreFromItsObjectForm)
{
    const auto state = choc::json::parse (
        R"({"b": {"value": "kept", "other": 1}, "a": "plain", "n": 5, "o": {"x": 1}})");
    // The second argument becomes the flag of each entry. An object gives its "value" member and a
    // plain string gives itself; a number or an object without "value" gives empty text.
    const auto data = UIData::fromState (state, true);
    EXPECT_EQ (
        data.getEntries(),
        (UIData::Entries{
            {"a", {"plain", true}}, {"b", {"kept", true}}, {"n", {"", true}}, {"o", {"", true}}}));
    EXPECT_TRUE (UIData::fromState (choc::json::parse ("{}"), false).getEntries().empty());
    // An empty array passes as an empty store, while an array with an element is refused in the
    // next test.
    EXPECT_TRUE (UIData::fromState (choc::json::parse ("[]"), false).getEntries().empty());
}

TEST (UIData, RefusesWhatIsNoObject)
{
    const auto errorOf = [] (const choc::value::ValueView& state)
    {
        try
        {
            UIData::fromState (state, false);
        }
        catch (const choc::value::Error& e)
        {
            return std::string (e.what());
        }
        // Returned when nothing was thrown, so a missing exception shows up as a readable
        // mismatch.
        return std::string ("no error");
    };
    EXPECT_EQ (errorOf (choc::value::Value()), "This type doesn't have sub-elements");
    EXPECT_EQ (errorOf (choc::json::parse ("[1]")), "This type is not an object");
    EXPECT_EQ (errorOf (choc::json::parse ("\"text\"")), "This type is not an object");
    EXPECT_EQ (errorOf (choc::json::parse ("4")), "This type is not an object");
}

TEST (UIData, KeepsKeysInByteOrderAndReplacesBothFields)
{
    UIData data;
    data.set ("zeta", "1", true);
    data.set ("Alpha", "2", false);
    data.set ("alpha", "3", true);
    data.set ("zeta", "4", false);

    EXPECT_EQ (choc::json::toString (data.getState (true)),
               R"({"Alpha": {"value": "2"}, "alpha": {"value": "3"}, "zeta": {"value": "4"}})");
    // Passing false keeps just the entries whose flag is true. "zeta" was first set with true, but
    // its second set replaced the flag, so it is left out.
    EXPECT_EQ (choc::json::toString (data.getState (false)), R"({"alpha": {"value": "3"}})");
    EXPECT_EQ (data.get ("zeta"), std::optional<std::string> ("4"));
    EXPECT_FALSE (data.get ("missing").has_value());
    EXPECT_EQ (data.getEntries().size(), 3u);
    EXPECT_EQ (choc::json::toString (UIDataValue{}.getState()), R"({"value": ""})");
    // The type name does not appear in the JSON text, so it needs a check of its own.
    EXPECT_EQ (UIDataValue{}.getState().getObjectTypeName(), "UIDataValue");
}
} // namespace
