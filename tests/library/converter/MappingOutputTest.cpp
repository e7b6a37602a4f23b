/*
 * Converts a small two-layer set through the queue and the converter's own thread, then checks the
 * JSON mapping beside the set and what listeners hear. The fixture lays out the audio and the set
 * in a temporary folder; a test queues the set, waits for its end and compares the reported
 * mapping with the file on disk. Requests within a test share one converter, so later ones see
 * what earlier ones did.
 */
#include "library/converter/SampleMapConverter.h"

#include "engine/model/FileModificationTime.h"
#include "platform/choc/Json.h"

#include "tests/library/converter/ConverterTestSupport.h"

#include <gtest/gtest.h>

using namespace converter_testing;
using namespace testing_support;

namespace
{
// Three sounds, which take the ids 1 to 3. The one inside the multi group joins its neighbour in
// the same note group; the path OWN is filled in by the fixture.
const char* const pianoSet = R"xml(<Set name="Piano" monolithpath="samples/piano.flac">
  <Layer layername="Notes" trigger="Note On">
    <sounds>
      <sound sourceSampleRate="48000" usingMonolith="1" monolithStartSample="100"
             monolithEndSample="5000" startSample="10" endSample="4000" loopStart="0.01"
             loopEnd="0.05" loopCrossfadeSeconds="0.001" rootMidiNote="60">
        <v noteVel="0|90"/>
      </sound>
      <multi><sounds>
        <sound usingMonolith="1" monolithStartSample="5000" monolithEndSample="9000"
               endSample="4000" rootMidiNote="72"><v noteVel="0|30"/></sound>
      </sounds></multi>
    </sounds>
  </Layer>
  <Layer layername="Release" trigger="Note Off">
    <sounds>
      <sound usingMonolith="0" path="OWN" endSample="1000" rootMidiNote="61" attack="0.002"/>
    </sounds>
  </Layer>
</Set>)xml";

// The order of the members matters: dir must exist before the files in it, and ownSample before
// setFile, whose text holds its path. The converter comes last and so is destroyed first, before
// the folder.
struct PianoSet : ::testing::Test
{
    TempDir dir;
    juce::File monolith =
        writeAudioFile (dir / "Piano/samples/piano.flac", {48000.0, 1, 16, 12000, frameCode()});
    juce::File ownSample =
        writeAudioFile (dir / "Elsewhere/release.wav", {48000.0, 1, 16, 2000, frameCode()});
    juce::File setFile =
        writeText (dir / "Piano/piano.plvx",
                   juce::String (pianoSet).replace ("OWN", ownSample.getFullPathName()));
    juce::File mappingFile = dir / "Piano/piano.sm2";
    ConverterWithListener converting;
};
} // namespace

TEST_F (PianoSet, WritesOneLineOfJsonThatReadsBackAsTheConvertedMapping)
{
    converting.convert (setFile);

    const auto converted = converting.listener.getConverted();
    ASSERT_EQ (converted.size(), 1u);
    EXPECT_EQ (converted[0].setFile, setFile);
    EXPECT_EQ (converted[0].thread, &converting.converter);
    const auto& mapping = converted[0].mapping;
    EXPECT_EQ (mapping.file, mappingFile);
    EXPECT_EQ (mapping.modificationTime,
               sampler2::getModificationTimeMs (mappingFile).value_or (-1));

    const auto text = mappingFile.loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_FALSE (text.startsWithChar ((juce::juce_wchar)0xfeff));
    // Writing the parsed value out again must give the very same text, so the listener's value and
    // the file cannot differ even in member order or number format.
    EXPECT_EQ (choc::json::toString (*mapping.parsedValue), text.toStdString());

    const auto readBack = sampler2::FileBackedMapping::fromFile (mappingFile);
    ASSERT_TRUE (readBack.has_value());
    EXPECT_EQ (*readBack->state, *mapping.state);
    EXPECT_EQ (*mapping.state->name, "Piano");
    EXPECT_EQ (mapping.state->nextSoundID, 4);

    // Both paths of every sound: the relative one from the mapping's folder.
    const auto& value = *mapping.parsedValue;
    const auto notes = value["layers"][0]["noteGroups"][0]["soundPoints"];
    ASSERT_EQ (notes.size(), 2u);
    const auto copy = dir / "Piano/samples/piano.wav";
    EXPECT_EQ (notes[0]["soundInfo"]["sourceFileRelative"].getString(), "samples/piano.wav");
    EXPECT_EQ (notes[0]["soundInfo"]["sourceFileAbsolute"].getString(),
               copy.getFullPathName().toStdString());
    const auto release = value["layers"][1]["noteGroups"][0]["soundPoints"][0]["soundInfo"];
    EXPECT_EQ (release["sourceFileRelative"].getString(), "../Elsewhere/release.wav");
    EXPECT_EQ (release["sourceFileAbsolute"].getString(),
               ownSample.getFullPathName().toStdString());
    EXPECT_FALSE (value.hasObjectMember ("mappingPath"));
    EXPECT_FALSE (notes[0].hasObjectMember ("loaded"));

    // Moved with its samples, the mapping still finds them.
    ASSERT_TRUE ((dir / "Piano").moveFileTo (dir / "Moved"));
    // The absolute path in the JSON now names a file that is gone, so only the relative one,
    // resolved from the new folder, leads to the copy. The fixture's own paths into Piano are
    // stale from here on, so the move has to come last.
    const auto moved = sampler2::FileBackedMapping::fromFile (dir / "Moved/piano.sm2");
    ASSERT_TRUE (moved.has_value());
    EXPECT_EQ (moved->state->layers[0].noteGroups[0].soundPoints[0].soundInfo->sourceFile,
               dir / "Moved/samples/piano.wav");
}

TEST_F (PianoSet, AnEarlierMappingIsReplacedOnSuccess)
{
    writeText (mappingFile, "an earlier mapping");
    converting.convert (setFile);
    ASSERT_EQ (converting.listener.getConverted().size(), 1u);
    // The earlier text is no JSON, so a successful read shows that it was replaced as a whole.
    EXPECT_TRUE (sampler2::FileBackedMapping::fromFile (mappingFile).has_value());
}

TEST_F (PianoSet, ASetIsConvertedOnceHoweverOftenItIsRequested)
{
    converting.converter.queueConversion (setFile);
    converting.converter.queueConversion (setFile);
    // A refused request counts as an end too: two requests give one conversion and one refusal,
    // whether the second arrives during the first or after it.
    ASSERT_TRUE (converting.listener.waitForEnds (2));
    EXPECT_EQ (converting.listener.getConverted().size(), 1u);
    ASSERT_EQ (converting.listener.getNotConverted().size(), 1u);
    EXPECT_EQ (converting.listener.getNotConverted()[0].setFile, setFile);

    // Once converted, the set is neither read nor written again.
    ASSERT_TRUE (mappingFile.deleteFile());
    const auto progressBefore = converting.listener.getProgress().size();
    converting.convert (setFile);
    EXPECT_EQ (converting.listener.getConverted().size(), 1u);
    EXPECT_EQ (converting.listener.getNotConverted().size(), 2u);
    EXPECT_EQ (converting.listener.getProgress().size(), progressBefore);
    EXPECT_FALSE (mappingFile.exists());
}

TEST_F (PianoSet, ListenersAreToldInTheOrderAdded)
{
    struct Ordered : SampleMapConverter::Listener
    {
        std::vector<int>& order;
        int id;
        Ordered (std::vector<int>& o, int i) : order (o), id (i) {}
        void mappingConverted (juce::File, sampler2::FileBackedMapping) override
        {
            order.push_back (id);
        }
    };
    std::vector<int> order;
    Ordered first (order, 1), second (order, 2);
    converting.converter.addListener (&first);
    converting.converter.addListener (&second);
    converting.converter.addListener (&first); // no second entry

    converting.convert (setFile);
    // The callbacks run on the converter's thread and order has no lock, so the test waits, with
    // no time limit for -1, until that thread has ended. The listeners are then removed because
    // the fixture's converter outlives these locals.
    converting.converter.waitForThreadToExit (-1);
    converting.converter.removeListener (&first);
    converting.converter.removeListener (&second);
    EXPECT_EQ (order, (std::vector<int>{1, 2}));
}

TEST_F (PianoSet, TheThreadRunsOnlyWhileThereIsWork)
{
    EXPECT_FALSE (converting.converter.isThreadRunning());
    converting.convert (setFile);
    EXPECT_TRUE (converting.converter.waitForThreadToExit (10000));
    EXPECT_EQ (converting.converter.getThreadName(), "Sample Map Converter Thread");
}
