/*
 * Passes JSON argument lists to FileCache's page functions and checks the returned values, the
 * errors and which entries the cache then holds. Entries are told apart by file, start and end, so
 * contains() and getNumEntries() show which range a call stored or freed. One fixture supplies two
 * audio files written to a temporary folder; a second builds on it with a sampler whose mapping
 * turns a sound id into a file and a source range. The mapping is looked up only after the message
 * loop has run. The last test makes the same calls by name through a connection.
 */
#include "instrument/FileCache.h"

#include "engine/sampler/Sampler.h"

#include "tests/instrument/sampler-attachment/WaveformTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RecordingConnection.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;
using namespace waveform_test;

namespace
{
// A ramp, so a window's minimum and maximum name the file frames it covered.
float rampValue (int frame) { return (float)frame / 1.0e6f; }

// gtest builds a new fixture for each test, so files and cache do not carry over. Member order
// matters: dir comes first because the initializers below write into it, and the quoted paths are
// made from the files.
struct PageFunctions : ::testing::Test
{
    TempDir dir;
    FileCache cache;

    // A stereo float file: the left channel's peak is -0.5, the right one's 0.9.
    juce::File take =
        writeAudioFile (dir / "piano take.wav", {44100.0, 2, 32, 44100,
                                                 [] (int channel, int frame)
                                                 {
                                                     // Frame 20000 alone holds the peaks, so a scan that
                                                     // stops early reports 0.25. The left peak is
                                                     // negative, which shows that its size is reported
                                                     // and not its signed value.
                                                     if (frame == 20000)
                                                         return channel == 0 ? -0.5f : 0.9f;
                                                     return channel == 0 ? 0.25f : -0.1f;
                                                 }});
    // Neighbouring frames differ by 1e-6, finer than a 16-bit step of about 3e-5, so the ramp
    // needs 32-bit samples to keep frames distinct. The last frame, 19999, holds 0.019999.
    juce::File ramp = writeAudioFile (
        dir / "ramp.wav", {44100.0, 1, 32, 20000, [] (int, int f) { return rampValue (f); }});
    std::string takePath = quoted (take);
    std::string rampPath = quoted (ramp);

    choc::value::Value fileVisualizerData (const std::string& jsonArguments)
    {
        return cache.getFileVisualizerData (pageArguments (jsonArguments));
    }

    /** What the page gets as the error of a call, or "" when it is answered. */
    static std::string errorOf (const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        // An empty text means that the call returned normally, so comparing with an expected
        // message also fails when nothing was thrown.
        return {};
    }
};
} // namespace

TEST_F (PageFunctions, FileInfoTellsTheLengthTheNameAndTheLeftChannelsPeak)
{
    const auto info = cache.getFileInfo (pageArguments ("[" + takePath + "]"));
    ASSERT_TRUE (info.isObject());
    EXPECT_EQ (info.getType().getObjectTypeName(), "AudioFileInfo");
    EXPECT_EQ (info["length"].getInt32(), 44100);
    EXPECT_EQ (info["filename"].getString(), "piano take");
    EXPECT_FLOAT_EQ (info["maxSample"].getFloat32(), 0.5f) << "the right channel is not counted";
    // Members are also read by index, so their order in the object is part of what is checked.
    EXPECT_EQ (info.getObjectMemberAt (0).name, std::string ("length"));
    EXPECT_EQ (info.getObjectMemberAt (2).name, std::string ("maxSample"));

    // The second call decodes nothing: the file changed on disk is not noticed.
    writeAudioFile (take, {44100.0, 2, 32, 44100, [] (int, int) { return 0.75f; }});
    // The rewritten file holds 0.75 throughout, so a fresh decode would answer 0.75; 0.5 can only
    // come from the stored entry.
    EXPECT_FLOAT_EQ (
        cache.getFileInfo (pageArguments ("[" + takePath + "]"))["maxSample"].getFloat32(), 0.5f);
    EXPECT_EQ (cache.getNumEntries(), 1u);
    // Asking for the information stores the whole file, under its real end of 44100.
    EXPECT_TRUE (cache.contains ({take, 0, 44100}));
}

TEST_F (PageFunctions, FileInfoOfWhatIsNoSoundIsEmptyAndCachesNothing)
{
    const auto text = dir / "readme.txt";
    ASSERT_TRUE (text.replaceWithText ("words"));
    struct Case
    {
        std::string arguments;
        std::string reported;
    };
    // An empty second text demands complete silence on stderr, while the others need only appear
    // somewhere in the output. The number 42 fills the path's position with the wrong type and
    // answers empty; a position left out throws instead, as the next test shows.
    for (const auto& c : {Case{"[" + quoted (text) + "]", ""},
                          Case{"[" + quoted (dir / "gone.wav") + "]", ""}, Case{"[\"\"]", ""},
                          Case{"[42]", ""}, Case{"[\"relative/take.wav\"]", "not an absolute path"},
                          Case{"[\"/dev/zero\"]", "not a regular file"}})
    {
        SCOPED_TRACE (c.arguments);
        // Capturing starts anew for each case, so one case's message cannot satisfy the next.
        testing::internal::CaptureStderr();
        EXPECT_TRUE (cache.getFileInfo (pageArguments (c.arguments)).isVoid());
        const auto reported = testing::internal::GetCapturedStderr();
        if (c.reported.empty())
            EXPECT_EQ (reported, "");
        else
            EXPECT_NE (reported.find (c.reported), std::string::npos) << reported;
        EXPECT_EQ (cache.getNumEntries(), 0u);
    }
}

TEST_F (PageFunctions, MissingRequiredPositionsFailAndChangeNothing)
{
    // One entry is stored first, so a call that freed something before it failed would change the
    // count.
    cache.get ({ramp, 0, 0});
    auto& c = cache;
    // No mapping is loaded here. Id 1 is therefore unknown, which otherwise answers empty, yet
    // getVisualizerData must fail because its fourth position is missing.
    sampler2::Sampler sampler;
    auto& mapping = sampler.mappingManager;
    const std::vector<std::pair<std::string, std::function<void()>>> calls{
        {"getFileInfo []", [&] { c.getFileInfo (pageArguments ("[]")); }},
        {"getFileVisualizerData",
         [&] { c.getFileVisualizerData (pageArguments ("[" + rampPath + ", 0, 100]")); }},
        {"getVisualizerData",
         [&] { c.getVisualizerData (pageArguments ("[1, 0, 100]"), mapping); }},
        {"freePointFromFileCache",
         [&] { c.freePointFromFileCache (pageArguments ("[]"), mapping); }},
        {"freeFileFromFileCache []", [&] { c.freeFileFromFileCache (pageArguments ("[]")); }},
        {"freeFileFromFileCache [path, start]",
         [&] { c.freeFileFromFileCache (pageArguments ("[" + rampPath + ", 0]")); }},
    };
    for (const auto& [name, call] : calls)
    {
        EXPECT_EQ (errorOf (call), "Index out of range") << name;
        EXPECT_EQ (cache.getNumEntries(), 1u) << name;
    }
}

TEST_F (PageFunctions, FourArgumentsCacheTheWholeFileUnderItsLength)
{
    // The positions are path, start, end and number of points, then optionally the start and end
    // of the range to decode. Without that range the whole file is decoded, and an end of 0 stands
    // for its end.
    const auto whole = fileVisualizerData ("[" + rampPath + ", 0, 0, 100]");
    ASSERT_TRUE (whole.isObject());
    EXPECT_EQ (whole.getType().getObjectTypeName(), "VisualizerData");
    EXPECT_EQ (whole["bufferSize"].getInt32(), 20000);
    EXPECT_EQ (whole["min"].size(), 100u);
    EXPECT_TRUE (cache.contains ({ramp, 0, 20000}));

    // Naming the range 0 to 20000 outright leads to the same entry as leaving it out, because the
    // first call stored the real length.
    fileVisualizerData ("[" + rampPath + ", 0, 20000, 100, 0, 20000]");
    EXPECT_EQ (cache.getNumEntries(), 1u) << "the same entry";

    const std::vector<std::string> members{"min", "max", "mag", "micro", "bufferSize"};
    for (std::uint32_t i = 0; i < whole.size(); ++i)
        EXPECT_EQ (whole.getObjectMemberAt (i).name, members[i]);
}

TEST_F (PageFunctions, FileRangesArePositionsInTheFile)
{
    // Within the range 1000 to 5000, frames 1000 to 1039 come raw: fewer than half the points.
    const auto raw = fileVisualizerData ("[" + rampPath + ", 1000, 1040, 100, 1000, 5000]");
    EXPECT_TRUE (raw["micro"].getBool());
    // The size is that of the decoded range, 5000 - 1000 = 4000, not of the 40 frames asked for.
    EXPECT_EQ (raw["bufferSize"].getInt32(), 4000);
    // Raw data has one value for each frame, so 40 come back although 100 points were asked for.
    ASSERT_EQ (raw["min"].size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_FLOAT_EQ (raw["min"][(size_t)i][0].getFloat32(), rampValue (1000 + i));

    // A start before the range starts at the range; an end past it stops at its end.
    const auto clipped = fileVisualizerData ("[" + rampPath + ", 0, 90000, 10, 1000, 5000]");
    EXPECT_FLOAT_EQ (clipped["min"][0][0].getFloat32(), rampValue (1000));
    // The ramp rises, so a maximum of frame 4998 means that the last window leaves out 4999, the
    // final frame of the range.
    EXPECT_FLOAT_EQ (clipped["max"][9][0].getFloat32(), rampValue (4998));

    // A range starting before the file starts with silence.
    const auto early = fileVisualizerData ("[" + rampPath + ", -100, 40, 1000, -100, 20000]");
    // From -100 to 40 are 140 frames, fewer than half of 1000 points, so they come raw. Index 99
    // is frame -1, the last silent one, and index 139 is frame 39.
    ASSERT_EQ (early["min"].size(), 140u);
    EXPECT_EQ (early["min"][99][0].getFloat32(), 0.0f);
    EXPECT_FLOAT_EQ (early["min"][139][0].getFloat32(), rampValue (39));
    // The first two requests share the range 1000 to 5000; the third added -100 to 20000.
    EXPECT_EQ (cache.getNumEntries(), 2u);
}

TEST_F (PageFunctions, NoPointsOrNoFileAnswerEmpty)
{
    // A text or null in the points position answers as 0 points does.
    for (const auto& arguments :
         {"[" + rampPath + ", 0, 100, 0]", "[" + rampPath + ", 0, 100, \"abc\"]",
          "[" + rampPath + ", 0, 100, null, 0, 0]"})
        EXPECT_TRUE (fileVisualizerData (arguments).isVoid()) << arguments;
    EXPECT_EQ (cache.getNumEntries(), 0u) << "the cache was not touched";

    EXPECT_TRUE (fileVisualizerData ("[" + quoted (dir / "gone.wav") + ", 0, 100, 10]").isVoid());
    // The file itself can be read, so this range is stored although it answers empty. The missing
    // file and the number in place of a path store nothing.
    EXPECT_TRUE (fileVisualizerData ("[" + rampPath + ", 0, 100, 10, 30000, 40000]").isVoid())
        << "a range past the file has no samples";
    EXPECT_TRUE (fileVisualizerData ("[5, 0, 100, 10]").isVoid()) << "not a path";
    EXPECT_EQ (cache.getNumEntries(), 1u) << "only the range past the file, which was read";
}

TEST_F (PageFunctions, OversizedRangesAndPointCountsAnswerWithoutDecodingByThem)
{
    const auto longFile = writeAudioFile (dir / "long.wav", {44100.0, 1, 16, 100000, frameCode()});
    const auto longPath = quoted (longFile);
    testing::internal::CaptureStderr();
    // The range spans 4294967295 frames, more than a 32-bit int holds. Frames before the file
    // count as silence, so decoding it would mean filling over two billion of them; the call
    // answers empty instead.
    EXPECT_TRUE (
        fileVisualizerData ("[" + longPath + ", 0, 100, 10, -2147483648, 2147483647]").isVoid());
    // An end past the file is not padded: the buffer stops at 100000 frames. Half of the points
    // asked for is still far above that, so the answer is of the raw kind.
    const auto huge = fileVisualizerData ("[" + longPath +
                                          ", 0, 2147483647, 2147483647, 0, "
                                          "2147483647]");
    const auto negative = fileVisualizerData ("[" + longPath + ", 0, 0, -2147483648]");
    const auto reported = testing::internal::GetCapturedStderr();
    EXPECT_NE (reported.find ("Not decoding"), std::string::npos) << reported;

    // Both would send the 100000 samples raw: more than any screen draws.
    for (const auto* data : {&huge, &negative})
    {
        // This answer is not void: it is marked raw and carries the buffer's size, but no points.
        // A reader of the data has to expect micro together with an empty min.
        EXPECT_TRUE ((*data)["micro"].getBool());
        EXPECT_EQ ((*data)["min"].size(), 0u);
        EXPECT_EQ ((*data)["bufferSize"].getInt32(), 100000) << "decoded only to the file's end";
    }
    // The bound leaves room for two buffers of 100000 floats, 400000 bytes each, and 4096 bytes
    // besides: 804096 in all.
    EXPECT_LT (cache.getTotalBytes(), 2u * 100000 * sizeof (float) + 4096);

    // Within the limit the raw samples come, however many points were asked for.
    const auto raw = fileVisualizerData ("[" + rampPath + ", 0, 20000, -2147483648]");
    // 20000 raw samples are sent and 100000 are not, so the limit lies between the two.
    EXPECT_TRUE (raw["micro"].getBool());
    EXPECT_EQ (raw["min"].size(), 20000u);
}

TEST_F (PageFunctions, FreeingAFileTakesEveryRangeAndExactNumbersTakeOne)
{
    // Three ranges of the ramp and one of the other file make four entries.
    fileVisualizerData ("[" + rampPath + ", 0, 0, 10]");
    fileVisualizerData ("[" + rampPath + ", 0, 0, 10, 1000, 5000]");
    fileVisualizerData ("[" + rampPath + ", 0, 0, 10, 2000, 3000]");
    fileVisualizerData ("[" + takePath + ", 0, 0, 10]");
    ASSERT_EQ (cache.getNumEntries(), 4u);

    // Start and end must match the stored ones exactly; 0 is not taken as the file's end here.
    // Freeing what is not stored answers empty, as a successful call does.
    EXPECT_TRUE (cache.freeFileFromFileCache (pageArguments ("[" + rampPath + ", 0, 0]")).isVoid());
    EXPECT_EQ (cache.getNumEntries(), 4u) << "stored under the file's length, not 0";
    cache.freeFileFromFileCache (pageArguments ("[" + rampPath + ", 1000, 5000]"));
    EXPECT_FALSE (cache.contains ({ramp, 1000, 5000}));
    EXPECT_EQ (cache.getNumEntries(), 3u);

    // The path alone removes the ramp's two remaining ranges, 0 to 20000 and 2000 to 3000, and
    // leaves the other file's entry.
    EXPECT_TRUE (cache.freeFileFromFileCache (pageArguments ("[" + rampPath + "]")).isVoid());
    EXPECT_EQ (cache.getNumEntries(), 1u);
    EXPECT_TRUE (cache.contains ({take, 0, 44100}));
    // A relative path neither throws nor frees anything.
    cache.freeFileFromFileCache (pageArguments ("[\"relative.wav\"]"));
    EXPECT_EQ (cache.getNumEntries(), 1u);
}

namespace
{
/** A real sampler playing a mapping of two sound points: id 7 plays file frames 1000 to
    5000 of the ramp, id 8 a file that does not exist. */
struct SoundPoints : PageFunctions
{
    // The sampler must be declared before mapping, which refers to a member of it.
    sampler2::Sampler sampler;
    sampler2::MappingManager& mapping = sampler.mappingManager;

    SoundPoints()
    {
        sampler2::Layer layer ("layer", "#000000");
        sampler2::LayerNoteGroup group;
        // immer's containers do not change in place: push_back returns a new vector, so the result
        // has to be assigned back or the points are lost.
        group.soundPoints = group.soundPoints.push_back (point (ramp, 7, 1000, 5000))
                                .push_back (point (dir / "gone.wav", 8, 0, 100));
        layer.noteGroups = layer.noteGroups.push_back (group);
        const sampler2::MappingState state (immer::flex_vector<sampler2::Layer>{}.push_back (layer),
                                            "points");
        // Tests may look up ids only once the wait below has succeeded; it watches for id 8, the
        // second of the two points. It uses EXPECT because gtest's ASSERT macros return from the
        // function and cannot be used in a constructor.
        sampler.loadMapping (sampler2::MappingLoadJob ("points", state, false, true));
        // The lookup reads the newest state the mapping manager's timer has taken.
        EXPECT_TRUE (pumpMessagesUntil ([this] { return mapping.getSoundPoint (8).has_value(); }));
    }

    static sampler2::SoundPoint point (const juce::File& file, int id, int start, int end)
    {
        sampler2::SoundInfo info;
        info.sourceFile = file;
        info.sourceStartSample = start;
        info.sourceEndSample = end;
        sampler2::SoundPoint p;
        p.soundInfo = info;
        p.soundID = id;
        return p;
    }

    choc::value::Value visualizerData (const std::string& jsonArguments)
    {
        return cache.getVisualizerData (pageArguments (jsonArguments), mapping);
    }
};
} // namespace

TEST_F (SoundPoints, TheSoundsSourceRangeIsCachedAndTheRequestLimitedToIt)
{
    const auto data = visualizerData ("[7, 0, 100000, 100]");
    ASSERT_TRUE (data.isObject());
    // 4000 frames for 100 points are far more than half as many, so windows are summarised instead
    // of sent raw.
    EXPECT_FALSE (data["micro"].getBool());
    EXPECT_EQ (data["bufferSize"].getInt32(), 4000);
    ASSERT_EQ (data["min"].size(), 100u);
    EXPECT_FLOAT_EQ (data["min"][0][0].getFloat32(), rampValue (1000)) << "file frame 1000";
    // 4000 / 100 gives 40 frames a window, 1000 to 1039, yet the maximum is that of 1040: the
    // first window reaches one frame further.
    EXPECT_FLOAT_EQ (data["max"][0][0].getFloat32(), rampValue (1040));
    EXPECT_FLOAT_EQ (data["max"][99][0].getFloat32(), rampValue (4998));
    EXPECT_TRUE (cache.contains ({ramp, 1000, 5000}));

    // Positions count from the start of the file, not of the buffer: 2000 means file frame 2000,
    // which is sample 1000 of the stored range.
    const auto inner = visualizerData ("[7, 2000, 3000, 10]");
    EXPECT_FLOAT_EQ (inner["min"][0][0].getFloat32(), rampValue (2000));
    EXPECT_EQ (cache.getNumEntries(), 1u) << "the same whole source range";

    // An end at or before the source start stands for the buffer's end.
    const auto before = visualizerData ("[7, 0, 500, 10]");
    EXPECT_FLOAT_EQ (before["max"][9][0].getFloat32(), rampValue (4998));
}

TEST_F (SoundPoints, UnknownIdsNoPointsAndUnreadableSourcesAnswerEmpty)
{
    EXPECT_TRUE (visualizerData ("[99, 0, 100, 10]").isVoid());
    EXPECT_TRUE (visualizerData ("[7, 0, 100, 0]").isVoid());
    EXPECT_TRUE (visualizerData ("[8, 0, 100, 10]").isVoid());
    EXPECT_TRUE (visualizerData ("[\"x\", 0, 100, 10]").isVoid()) << "id 0 is not in the mapping";
    // Even id 7, whose file is readable, stored nothing, because it was asked for 0 points.
    EXPECT_EQ (cache.getNumEntries(), 0u);
}

TEST_F (SoundPoints, FreeingAPointTakesItsSourceRangeOnly)
{
    visualizerData ("[7, 0, 0, 10]");
    fileVisualizerData ("[" + rampPath + ", 0, 0, 10]");
    ASSERT_EQ (cache.getNumEntries(), 2u);

    // Id 99 is not in the mapping; id 8 is, but its range was never stored. Both answer empty and
    // free nothing.
    EXPECT_TRUE (cache.freePointFromFileCache (pageArguments ("[99]"), mapping).isVoid());
    EXPECT_TRUE (cache.freePointFromFileCache (pageArguments ("[8]"), mapping).isVoid());
    EXPECT_EQ (cache.getNumEntries(), 2u);

    EXPECT_TRUE (cache.freePointFromFileCache (pageArguments ("[7]"), mapping).isVoid());
    EXPECT_FALSE (cache.contains ({ramp, 1000, 5000}));
    EXPECT_TRUE (cache.contains ({ramp, 0, 20000}));
}

TEST_F (SoundPoints, ThePageGetsTheAnswersAndErrorsThroughTheConnection)
{
    // Bound as the sampler attachment binds them.
    RecordingConnection connection;
    using Arguments = const choc::value::ValueView&;
    // The page sends only its arguments; the lambdas add the cache and, where ids are looked up,
    // the mapping.
    connection.bind ("getFileInfo", [this] (Arguments a) { return cache.getFileInfo (a); });
    connection.bind ("getFileVisualizerData",
                     [this] (Arguments a) { return cache.getFileVisualizerData (a); });
    connection.bind ("getVisualizerData",
                     [this] (Arguments a) { return cache.getVisualizerData (a, mapping); });
    connection.bind ("freePointFromFileCache",
                     [this] (Arguments a) { return cache.freePointFromFileCache (a, mapping); });
    connection.bind ("freeFileFromFileCache",
                     [this] (Arguments a) { return cache.freeFileFromFileCache (a); });

    const auto info = connection.call ("getFileInfo", "[" + takePath + "]");
    EXPECT_EQ (info["status"].getString(), "ok");
    // castToInt64 accepts whichever number type the answer arrives with, where getInt32 insists on
    // a 32-bit integer.
    EXPECT_EQ (info["data"]["length"].castToInt64 (0), 44100);
    EXPECT_EQ (connection.call ("getVisualizerData", "[7, 0, 0, 4]")["data"]["min"].size(), 4u);
    EXPECT_EQ (
        connection.call ("getFileVisualizerData", "[" + rampPath + ", 0, 0, 3]")["data"]["max"]
            .size(),
        3u);
    // The exception's text becomes the answer's error. Comparing the whole JSON text also fixes
    // the member names and their order.
    EXPECT_EQ (choc::json::toString (
                   connection.call ("getFileVisualizerData", "[" + rampPath + ", 0, 10]")),
               R"({"status": "error", "error": "Index out of range"})");
    EXPECT_EQ (connection.call ("freePointFromFileCache", "[7]")["status"].getString(), "ok");
    EXPECT_EQ (
        connection.call ("freeFileFromFileCache", "[" + takePath + "]")["status"].getString(),
        "ok");
    // Three entries were stored: the take's whole file, the ramp's 1000 to 5000 and the ramp's
    // whole file. The two free calls removed the first two, and the failed call added none.
    EXPECT_EQ (cache.getNumEntries(), 1u) << "the ramp's whole file";
}
