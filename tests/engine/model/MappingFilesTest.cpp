/*
 * Checks that mapping files read into the expected model, that the model writes back to JSON with
 * just the paths and runtime details asked for, and that sound files are found from relative and
 * absolute paths. The fixture lays out sample folders on disk and builds a JSON text around them;
 * readPiano() saves and reads that text, and throughText() takes a model through JSON text and
 * back for comparison. Because readPiano() creates the mapping file, later steps can rely on that
 * file existing, which decides whether relative paths are written or used. Further tests join the
 * model to sound data and an open file, read on several threads, and try texts that are no
 * mapping. The last one covers the colours a layer draws for itself.
 */
#include "engine/model/FileBackedMapping.h"
#include "engine/sampler/Sampler.h"
#include "engine/loading/SoundData.h"
#include "platform/choc/Json.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

using namespace sampler2;
using namespace testing_support;

namespace
{
// A piano folder with its mapping file and samples, a shared folder beside it, and a sample
// elsewhere that the mapping names only by its absolute path.
struct PianoFolder : ::testing::Test
{
    // Must stay the first member: the initialisers below build their paths from it and write files
    // into it.
    TempDir dir;
    // Only a path at this point. The file comes into being when a test writes it, mostly through
    // readPiano().
    juce::File mappingFile = dir / "Piano/piano.sm2";
    juce::File soft =
        writeAudioFile (dir / "Piano/samples/C4-soft.wav", {44100.0, 1, 16, 44100, frameCode()});
    juce::File loud =
        writeAudioFile (dir / "Piano/samples/C4-loud.wav", {48000.0, 2, 24, 30000, frameCode()});
    juce::File legacy =
        writeAudioFile (dir / "Piano/samples/legacy.wav", {44100.0, 1, 24, 8000, frameCode()});
    juce::File release =
        writeAudioFile (dir / "Shared/release.wav", {44100.0, 2, 16, 20000, frameCode()});
    juce::File pedal =
        writeAudioFile (dir / "Other/pedal.wav", {44100.0, 1, 24, 10000, frameCode()});

    std::string mappingText() const
    {
        const auto missing = (dir / "nowhere/release.wav").getFullPathName();
        // MISSING and PEDAL stand for absolute paths, which are known only once the temporary
        // folder exists. In this raw string the doubled backslashes reach the JSON parser as
        // written, and it turns each pair into one.
        const auto text = juce::String (R"json({
  "name": "Grand", "nextSoundID": 6, "gainDB": -1.5,
  "velocityCurve": {"segments": [{"start": {"x": 0, "y": 0}, "end": {"x": 1, "y": 1},
                                  "control": {"x": 0.2, "y": 0.6}}]},
  "layers": [
    {"name": "Sustain", "type": 0, "color": "#112233", "ignoreSustain": false,
     "noteGroups": [
       {"soundPoints": [
          {"soundID": 1, "pointMidiNote": 60, "pointVelocity": 0.3,
           "soundInfo": {"sourceFileRelative": "samples/C4-soft.wav", "sourceEndSample": 44100,
                         "playbackStartSample": 10, "playbackEndSample": 44100}},
          {"soundID": 2, "pointMidiNote": 60, "pointVelocity": 0.9, "detuneCents": -3,
           "soundInfo": {"sourceFileRelative": "samples/C4-loud.wav", "sourceEndSample": 30000,
                         "playbackEndSample": 30000, "loopMode": 1, "loopStartSample": 10000,
                         "loopEndSample": 20000, "loopCrossfadeSamples": 1000}}]},
       {"visible": false, "soundPoints": [
          {"soundID": 3, "pointMidiNote": 62, "soundInfo": {"sourceFile": "samples/legacy.wav"}}]}]},
    {"name": "Release", "type": 1, "adsr": {"attack": 0.001, "release": 1.2},
     "noteGroups": [{"soundPoints": [
        {"soundID": 4, "pointMidiNote": 61, "shouldRepitch": false,
         "soundInfo": {"sourceFileRelative": "..\\Shared\\release.wav",
                       "sourceFileAbsolute": "MISSING", "reverse": true}}]}]},
    {"name": "Pedal", "type": 2, "color": "rgb(9,8,7)", "visible": false,
     "noteGroups": [{"soundPoints": [
        {"soundID": 5, "soundInfo": {"sourceFileAbsolute": "PEDAL", "maxSample": 0.5,
                                     "rms": 0.125, "detectedPitchHz": 58.27}}]}]
    }]
})json");
        // The replacement covers the whole text but respects case, so the layer name "Pedal" is
        // left alone.
        return text.replace ("MISSING", missing)
            .replace ("PEDAL", pedal.getFullPathName())
            .toStdString();
    }

    MappingState readPiano()
    {
        mappingFile.replaceWithText (mappingText());
        const auto mapping = FileBackedMapping::fromFile (mappingFile);
        // Throws because GoogleTest's ASSERT macros need a function that returns void; the
        // exception fails the calling test.
        if (! mapping.has_value())
            throw std::runtime_error ("the piano mapping did not read");
        return *mapping->state;
    }

    // Gives a reference into the mapping passed in, so that mapping must outlive it. The indices
    // are not checked.
    static const SoundPoint& point (const MappingState& m, size_t layer, size_t group, size_t index)
    {
        return m.layers[layer].noteGroups[group].soundPoints[index];
    }

    // Every soundInfo object of a written mapping, for checking which paths were written.
    static std::vector<choc::value::Value> soundInfos (const choc::value::ValueView& mapping)
    {
        // Filled in document order, layer by layer and group by group. For the piano mapping,
        // index 0 is C4-soft, 1 is C4-loud, 2 is legacy, 3 is release and 4 is pedal.
        std::vector<choc::value::Value> found;
        for (uint32_t l = 0; l < mapping["layers"].size(); ++l)
        {
            const auto groups = mapping["layers"][l]["noteGroups"];
            for (uint32_t g = 0; g < groups.size(); ++g)
                for (uint32_t p = 0; p < groups[g]["soundPoints"].size(); ++p)
                    found.emplace_back (groups[g]["soundPoints"][p]["soundInfo"]);
        }
        return found;
    }

    // Goes through real JSON text instead of handing the value tree over directly, so number
    // formatting and parsing are covered as well. The mapping file to read beside is separate from
    // the one in the options, so a test can write against one and read against another or none.
    static MappingState throughText (const MappingState& m, const MappingStateOptions& options,
                                     const juce::File& readBeside)
    {
        return MappingState::fromState (
            choc::json::parse (choc::json::toString (m.getState (options))), readBeside);
    }
};
} // namespace

TEST_F (PianoFolder, HandWrittenMappingReadsToTheExpectedModel)
{
    const auto m = readPiano();
    EXPECT_EQ (*m.name, "Grand");
    EXPECT_EQ (m.nextSoundID, 6);
    EXPECT_EQ (m.gainDB, -1.5f);
    // A straight line from (0, 0) to (1, 1) would give 0.3 here. A value above 0.5 shows that the
    // control point was read and bends the curve upwards.
    EXPECT_GT (m.velocityCurve->getValue (0.3f), 0.5f);
    ASSERT_EQ (m.layers.size(), 3u);

    const auto& sustain = m.layers[0];
    EXPECT_EQ (*sustain.name, "Sustain");
    EXPECT_EQ (*sustain.color, "#112233");
    EXPECT_FALSE (sustain.ignoreSustain);
    ASSERT_EQ (sustain.noteGroups.size(), 2u);
    // The text says nothing about this group's visibility, so true is the default.
    EXPECT_TRUE (sustain.noteGroups[0].visible);
    EXPECT_FALSE (sustain.noteGroups[1].visible);

    const auto& softPoint = point (m, 0, 0, 0);
    EXPECT_EQ (softPoint.soundInfo->sourceFile, soft);
    // An exact comparison works because the parsed 0.3 is narrowed to the same float that the
    // literal gives.
    EXPECT_EQ (softPoint.pointVelocity, 0.3f);
    EXPECT_EQ (softPoint.soundInfo->playbackStartSample, 10);
    // The text gives this sound no loop points. The start comes out as the playback start, 10, and
    // the end as 44100, where both playback and source end.
    EXPECT_EQ (softPoint.soundInfo->loopStartSample, 10);
    EXPECT_EQ (softPoint.soundInfo->loopEndSample, 44100);

    const auto& loudInfo = *point (m, 0, 0, 1).soundInfo;
    EXPECT_EQ (loudInfo.sourceFile, loud);
    EXPECT_EQ (loudInfo.loopMode, 1);
    EXPECT_EQ (loudInfo.loopStartSample, 10000);
    EXPECT_EQ (loudInfo.loopEndSample, 20000);
    EXPECT_EQ (loudInfo.loopCrossfadeSamples, 1000);
    EXPECT_EQ (point (m, 0, 0, 1).detuneCents, -3.0f);

    // In this text the older key holds a relative path, which resolves beside the mapping file.
    EXPECT_EQ (point (m, 0, 1, 0).soundInfo->sourceFile, legacy); // the older "sourceFile"
    EXPECT_EQ (point (m, 0, 1, 0).pointMidiNote, 62);

    const auto& releaseLayer = m.layers[1];
    EXPECT_EQ (releaseLayer.type, LayerType::noteOff);
    // The text sets only attack and release; the 0.4 and 1.0 between them are defaults that a
    // partial object leaves in place.
    EXPECT_EQ (releaseLayer.adsr, (ADSRParams{0.001f, 0.4f, 1.0f, 1.2f}));
    // This layer names no colour and gets a fixed one when read, unlike a Layer constructed with
    // an empty colour, which draws at random.
    EXPECT_EQ (*releaseLayer.color, "#83af80");
    EXPECT_EQ (point (m, 1, 0, 0).soundInfo->sourceFile, release); // backslashes, relative wins
    EXPECT_TRUE (point (m, 1, 0, 0).soundInfo->reverse);
    EXPECT_FALSE (point (m, 1, 0, 0).shouldRepitch);

    const auto& pedalLayer = m.layers[2];
    EXPECT_EQ (pedalLayer.type, LayerType::sustainOn);
    EXPECT_FALSE (pedalLayer.visible);
    const auto& pedalInfo = *point (m, 2, 0, 0).soundInfo;
    EXPECT_EQ (pedalInfo.sourceFile, pedal);
    EXPECT_EQ (pedalInfo.maxSample, 0.5f);
    EXPECT_EQ (pedalInfo.rms, 0.125f);
    EXPECT_EQ (pedalInfo.detectedPitchHz, 58.27f);
    EXPECT_EQ (point (m, 2, 0, 0).soundID, 5);
}

TEST_F (PianoFolder, WritesPathsOnlyAsTheOptionsAsk)
{
    const auto m = readPiano();
    // Default options write no path under any of the three keys.
    for (const auto& info : soundInfos (m.getState ({})))
    {
        EXPECT_FALSE (info.hasObjectMember ("sourceFileAbsolute"));
        EXPECT_FALSE (info.hasObjectMember ("sourceFileRelative"));
        EXPECT_FALSE (info.hasObjectMember ("sourceFile"));
    }

    MappingStateOptions notYetWritten;
    notYetWritten.mappingFile = dir / "Piano/new.sm2";
    notYetWritten.includeRuntimeInfo = true;
    const auto unwritten = m.getState (notYetWritten);
    // Runtime details are asked for, but new.sm2 does not exist, so neither the mapping path nor
    // relative paths are written.
    EXPECT_FALSE (unwritten.hasObjectMember ("mappingPath"));
    for (const auto& info : soundInfos (unwritten))
        EXPECT_FALSE (info.hasObjectMember ("sourceFileRelative"));

    MappingStateOptions beside;
    beside.mappingFile = mappingFile;
    // This works without further flags because readPiano() has already put the mapping file on
    // disk.
    const auto relative = soundInfos (m.getState (beside));
    ASSERT_EQ (relative.size(), 5u);
    EXPECT_EQ (relative[0]["sourceFileRelative"].getString(), "samples/C4-soft.wav");
    // Written with forward slashes although it was read with backslashes.
    EXPECT_EQ (relative[3]["sourceFileRelative"].getString(), "../Shared/release.wav");
    // The text names the pedal sample only by its absolute path, so relative paths are worked out
    // from the resolved file and not copied from the text.
    EXPECT_EQ (relative[4]["sourceFileRelative"].getString(), "../Other/pedal.wav");

    MappingStateOptions absolute;
    absolute.includeAbsolutePaths = true;
    const auto absolutes = soundInfos (m.getState (absolute));
    // Read from the older "sourceFile" key, but written under the newer one.
    EXPECT_EQ (absolutes[2]["sourceFileAbsolute"].getString(),
               legacy.getFullPathName().toStdString());
}

TEST_F (PianoFolder, ReadsBackEqualWheneverPathsAreWritten)
{
    const auto m = readPiano();

    MappingStateOptions absolute;
    absolute.includeAbsolutePaths = true;
    // Absolute paths carry everything needed, so the text reads back equal even with no mapping
    // file to look beside.
    EXPECT_EQ (throughText (m, absolute, {}), m);
    EXPECT_EQ (throughText (m, absolute, mappingFile), m);

    MappingStateOptions relative;
    relative.mappingFile = mappingFile;
    EXPECT_EQ (throughText (m, relative, mappingFile), m);

    MappingStateOptions everything = relative;
    everything.includeAbsolutePaths = true;
    everything.includeRuntimeInfo = true;
    EXPECT_EQ (throughText (m, everything, mappingFile), m);

    // Without paths the sounds lose their files and nothing else.
    auto withoutFiles = throughText (m, {}, mappingFile);
    EXPECT_EQ (withoutFiles.layers.size(), 3u);
    // An empty File marks a sound without a source; the sound's ID and the layers survive.
    EXPECT_EQ (point (withoutFiles, 1, 0, 0).soundInfo->sourceFile, juce::File());
    EXPECT_EQ (point (withoutFiles, 1, 0, 0).soundID, 4);
}

TEST_F (PianoFolder, MappingFileWrittenAndReadAgainIsTheSame)
{
    const auto m = readPiano();
    MappingStateOptions options;
    options.mappingFile = mappingFile;
    options.includeAbsolutePaths = true;
    // Lies in the same folder as the mapping file named in the options, so the relative paths
    // written for that one also hold for this copy.
    const auto copy = dir / "Piano/copy.sm2";
    ASSERT_TRUE (copy.replaceWithText (choc::json::toString (m.getState (options))));
    const auto again = FileBackedMapping::fromFile (copy);
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (*again->state, m);
    EXPECT_EQ (again->file, copy);
}

TEST_F (PianoFolder, RelativePathsCanBeWrittenForAMappingFileNotWrittenYet)
{
    const auto m = readPiano();
    // One folder deeper than the piano mapping, so each expected path climbs one level more:
    // "samples/..." becomes "../samples/..." and "../Other/..." becomes "../../Other/...".
    const auto future = dir / "Piano/converted/new.sm2";

    MappingStateOptions before;
    before.mappingFile = future;
    before.includeAbsolutePaths = true;
    for (const auto& info : soundInfos (m.getState (before)))
        EXPECT_FALSE (info.hasObjectMember ("sourceFileRelative"));

    auto ahead = before;
    ahead.relativeToMappingFileEvenIfMissing = true;
    ahead.includeRuntimeInfo = true;
    // Taken while neither the file nor its folder exists, which is the case the flag is for.
    const auto state = m.getState (ahead);
    EXPECT_FALSE (state.hasObjectMember ("mappingPath")); // still only for an existing file
    const auto relative = soundInfos (state);
    ASSERT_EQ (relative.size(), 5u);
    EXPECT_EQ (relative[0]["sourceFileRelative"].getString(), "../samples/C4-soft.wav");
    EXPECT_EQ (relative[4]["sourceFileRelative"].getString(), "../../Other/pedal.wav");

    // Written there afterwards and moved with its samples, it finds them by the relative paths.
    ASSERT_TRUE (future.getParentDirectory().createDirectory());
    ASSERT_TRUE (future.replaceWithText (choc::json::toString (state)));
    // After the move the absolute paths to the piano's own samples lead nowhere, so only the
    // relative ones can still find them.
    ASSERT_TRUE ((dir / "Piano").moveFileTo (dir / "Moved"));
    const auto read = FileBackedMapping::fromFile (dir / "Moved/converted/new.sm2");
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (point (*read->state, 0, 0, 0).soundInfo->sourceFile,
               dir / "Moved/samples/C4-soft.wav");

    // A mapping without a file has nothing to be relative to.
    MappingStateOptions nowhere;
    nowhere.relativeToMappingFileEvenIfMissing = true;
    for (const auto& info : soundInfos (m.getState (nowhere)))
        EXPECT_FALSE (info.hasObjectMember ("sourceFileRelative"));
}

TEST_F (PianoFolder, RuntimeInfoReportsTheSoundDataAndTheMappingPath)
{
    const auto m = readPiano();
    // The sampler and the cache are declared before the sound data that is given both, so they are
    // destroyed after it.
    sampler2::Sampler sampler;
    AudioFileReaderCache cache;
    auto data = std::make_shared<SoundData> (sampler, &cache);
    // A copy, so the mapping that was read stays without sound data.
    auto loaded = point (m, 0, 0, 1);
    loaded.soundData = data;
    data->setSoundInfo (*loaded.soundInfo, true);
    // The flags are set by hand in place of a real load, so the test needs no load thread.
    data->loaded = true;
    data->preloadFilled = true;

    LayerNoteGroup group;
    // push_back on an immer vector changes nothing in place and returns a new vector, so the
    // result has to be assigned back. The point without sound data goes first, the loaded one
    // second.
    group.soundPoints = group.soundPoints.push_back (point (m, 0, 0, 0)).push_back (loaded);
    Layer layer ("l", "#000");
    layer.noteGroups = layer.noteGroups.push_back (group);
    const MappingState withData (immer::flex_vector<Layer>{}.push_back (layer), "d");

    MappingStateOptions options;
    options.includeRuntimeInfo = true;
    options.mappingFile = mappingFile;
    const auto state = withData.getState (options);
    // Written because runtime details are asked for and the mapping file exists.
    EXPECT_EQ (state["mappingPath"].getString(), mappingFile.getFullPathName().toStdString());
    const auto points = state["layers"][0]["noteGroups"][0]["soundPoints"];
    const auto withoutData = points[0];
    // A point without sound data still has the runtime members, filled with false and zeros.
    EXPECT_FALSE (withoutData["loaded"].getBool());
    EXPECT_EQ (withoutData["sourceSampleRate"].getFloat64(), 0.0);
    EXPECT_EQ (withoutData["sourceChannels"].getInt32(), 0);
    const auto last = points[1];
    EXPECT_TRUE (last["loaded"].getBool());
    // Rate and channel count match C4-loud.wav as it was written to disk; the mapping text does
    // not contain them.
    EXPECT_EQ (last["sourceSampleRate"].getFloat64(), 48000.0);
    EXPECT_EQ (last["sourceChannels"].getInt32(), 2);
}

TEST_F (PianoFolder, RelativePathThatLeadsNowhereFallsBackToTheAbsoluteOne)
{
    // This file does not exist either, so the test also shows that a missing absolute path is kept
    // rather than dropped.
    const auto missing = dir / "elsewhere/gone.wav";
    const auto info =
        choc::json::parse (R"({"sourceFileRelative": "samples/none.wav", "sourceFileAbsolute": ")" +
                           missing.getFullPathName().toStdString() + "\"}");
    // The file has to exist for relative paths to be tried; an empty object is enough here.
    mappingFile.replaceWithText ("{}");
    EXPECT_EQ (SoundInfo::fromState (info, mappingFile).sourceFile, missing);

    const auto legacyOnly =
        choc::json::parse (R"({"sourceFile": ")" + release.getFullPathName().toStdString() + "\"}");
    EXPECT_EQ (SoundInfo::fromState (legacyOnly, mappingFile).sourceFile, release);

    // Without an existing mapping file a relative path is never used.
    const auto relativeOnly =
        choc::json::parse (R"({"sourceFileRelative": "samples/C4-soft.wav"})");
    EXPECT_EQ (SoundInfo::fromState (relativeOnly, mappingFile).sourceFile, soft);
    EXPECT_EQ (SoundInfo::fromState (relativeOnly, {}).sourceFile, juce::File());
    // The sample does lie at that place beside absent.sm2, so it is the missing mapping file alone
    // that rules the path out.
    EXPECT_EQ (SoundInfo::fromState (relativeOnly, dir / "Piano/absent.sm2").sourceFile,
               juce::File());
}

TEST_F (PianoFolder, ARelativeAbsolutePathIsTakenBesideTheMappingNeverTheWorkingFolder)
{
    const auto workingFolder = dir / "working";
    // Both folders get a take.wav, so a path resolved against the wrong one would find a real file
    // and show up in the comparison.
    ASSERT_TRUE (workingFolder.getChildFile ("take.wav").create());
    const auto besideMapping = mappingFile.getSiblingFile ("take.wav");
    ASSERT_TRUE (besideMapping.create());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (workingFolder.setAsCurrentWorkingDirectory());

    const auto info = choc::json::parse (R"({"sourceFileAbsolute": "take.wav"})");
    const auto found = SoundInfo::fromState (info, mappingFile).sourceFile;
    const auto withoutMapping = SoundInfo::fromState (info, {}).sourceFile;
    // The working directory belongs to the whole process, so it is put back before the checks and
    // before the temporary folder goes away.
    previous.setAsCurrentWorkingDirectory();

    EXPECT_EQ (found, besideMapping);
    EXPECT_EQ (withoutMapping, juce::File());
}

TEST_F (PianoFolder, ValidationCompletesAPointFromItsOpenFile)
{
    sampler2::Sampler sampler;
    AudioFileReaderCache cache;
    // Only the file and the crossfade are set. The end positions stay 0, which validation treats
    // as not yet known.
    SoundInfo info;
    info.sourceFile = soft;
    info.loopCrossfadeSamples = 2048;
    SoundPoint p;
    p.soundInfo = info;
    p.soundData = std::make_shared<SoundData> (sampler, &cache);
    // Gives the sound data its file, from which validation learns the length of 44100 frames.
    p.soundData->setSoundInfo (info, true);
    p.soundID = 9;

    const auto done = SoundPoint::validate (p);
    EXPECT_EQ (done.soundInfo->sourceEndSample, 44100);
    EXPECT_EQ (done.soundInfo->playbackEndSample, 44100);
    EXPECT_EQ (done.soundInfo->loopEndSample, 44100);
    EXPECT_EQ (done.soundData, p.soundData);
    EXPECT_EQ (done.soundID, 9);
    // Validation also hands the completed info to the sound data. The returned point and the
    // original share that object, so the change is visible through both, while the original's own
    // info stays as it was.
    EXPECT_EQ (p.soundData->getSoundInfo(), *done.soundInfo);
    EXPECT_EQ (p.soundInfo->sourceEndSample, 0); // the original is untouched

    info.playbackEndSample = 30000;
    p.soundInfo = info;
    // The source end is still 0 and is filled with 44100, while the playback end of 30000 was set
    // and is kept.
    const auto partly = SoundPoint::validate (p);
    EXPECT_EQ (partly.soundInfo->sourceEndSample, 44100);
    EXPECT_EQ (partly.soundInfo->playbackEndSample, 30000);
}

TEST_F (PianoFolder, MappingsReadOnSeveralThreadsAtOnceAgree)
{
    mappingFile.replaceWithText (mappingText());
    // One parsed value is read by all the threads, and they are joined before it goes out of
    // scope.
    const auto parsed = choc::json::parse (mappingText());
    const auto expected = MappingState::fromState (parsed, mappingFile);
    std::vector<std::thread> readers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back (
            [&]
            {
                for (int i = 0; i < 20; ++i)
                {
                    // Four threads with 20 passes each make 80 comparisons. Differences are
                    // counted in an atomic and checked once after the joins.
                    if (! (MappingState::fromState (parsed, mappingFile) == expected))
                        ++mismatches;
                    Layer ("x", {}); // draws a colour on this thread's generator
                }
            });
    for (auto& t : readers)
        t.join();
    EXPECT_EQ (mismatches, 0);
}

TEST (MappingFile, GivesNoMappingForWhatIsNotAMappingText)
{
    TempDir dir;
    EXPECT_FALSE (FileBackedMapping::fromFile (dir / "missing.sm2").has_value());

    const auto empty = dir / "empty.sm2";
    empty.create();
    EXPECT_FALSE (FileBackedMapping::fromFile (empty).has_value());

    const auto nul = dir / "nul.sm2";
    const char bytes[] = "\0{\"layers\": []}";
    // The leading zero byte would end a C string at once, so the length is passed explicitly; the
    // minus one leaves out the literal's own terminator.
    nul.replaceWithData (bytes, sizeof (bytes) - 1);
    EXPECT_FALSE (FileBackedMapping::fromFile (nul).has_value());

    const auto broken = dir / "broken.sm2";
    broken.replaceWithText (R"({"layers": [)");
    ::testing::internal::CaptureStderr();
    // A parse error does not reach the caller as an exception: the result is empty and a message
    // naming the file goes to stderr.
    EXPECT_FALSE (FileBackedMapping::fromFile (broken).has_value());
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE (said.find (broken.getFullPathName().toStdString()), std::string::npos) << said;
}

// Text that parses as JSON but lacks the expected shape throws, while unreadable or unparsable
// text gives an empty result. Callers of fromFile() have to handle both.
TEST (MappingFile, StructuralFaultsReachTheCaller)
{
    TempDir dir;
    const auto noLayers = dir / "noLayers.sm2";
    noLayers.replaceWithText ("{}");
    EXPECT_THROW (FileBackedMapping::fromFile (noLayers), choc::value::Error);
    const auto list = dir / "list.sm2";
    list.replaceWithText ("[1, 2]");
    EXPECT_THROW (FileBackedMapping::fromFile (list), choc::value::Error);
}

TEST (MappingFile, KeepsTheParsedTextAndTheModificationTimeToTheMillisecond)
{
    TempDir dir;
    const auto file = dir / "m.sm2";
    // The "custom" member is there to show that the parsed value keeps the text's own extra data
    // beside the model.
    file.replaceWithText (R"({"layers": [], "name": "n", "custom": {"kept": true}})");
    // The final 123 milliseconds would be lost if the time were cut to whole seconds.
    const auto written = std::chrono::sys_time<std::chrono::milliseconds> (
        std::chrono::milliseconds (1'700'000'000'123));
    // Set after the text is written, because writing would replace the modification time.
    std::filesystem::last_write_time (file.getFullPathName().toStdString(),
                                      std::chrono::file_clock::from_sys (written));

    const auto mapping = FileBackedMapping::fromFile (file);
    ASSERT_TRUE (mapping.has_value());
    EXPECT_EQ (mapping->modificationTime, 1'700'000'000'123);
    EXPECT_EQ (*mapping->state->name, "n");
    EXPECT_TRUE ((*mapping->parsedValue)["custom"]["kept"].getBool());

    const FileBackedMapping unsaved ({}, MappingState(), choc::value::Value());
    // A mapping built without a file has no modification time, and 0 stands for that.
    EXPECT_EQ (unsaved.modificationTime, 0);
    const auto copy = unsaved;
    EXPECT_EQ (&*copy.state, &*unsaved.state); // copies share the boxes
}

TEST (LayerColour, EmptyColourDrawsARandomRgbText)
{
    const std::regex rgb (R"(rgb\((\d+),(\d+),(\d+)\))");
    // The colour is random, so one draw would prove little. The pattern admits only digits, which
    // leaves just the upper bound of 255 to check.
    for (int i = 0; i < 50; ++i)
    {
        const Layer layer ("l", {});
        std::smatch parts;
        ASSERT_TRUE (std::regex_match (*layer.color, parts, rgb)) << *layer.color;
        for (int p = 1; p <= 3; ++p)
            EXPECT_LE (std::stoi (parts[p]), 255);
    }
    EXPECT_EQ (*Layer ("l", "#fff").color, "#fff");

    Layer::getColourRandom().setSeed (42);
    const auto first = *Layer ("a", {}).color;
    // Seeding again repeats the draw, and the differing layer names show that the name plays no
    // part in the colour.
    Layer::getColourRandom().setSeed (42);
    EXPECT_EQ (*Layer ("b", {}).color, first);
}
