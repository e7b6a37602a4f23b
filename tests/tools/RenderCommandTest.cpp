/*
 * Runs the render command on small generated mappings and MIDI files and checks its exit codes,
 * its messages and the WAV files it writes. Most tests call the command in this process through
 * runRender, which captures both streams; one starts the built program. The fixture makes the
 * inputs afresh for each test, and args() puts their paths before any extra options. Later tests
 * compare the bare sampler's road with the --processor road, and others check the WAV writer's
 * size limit and its wording of lengths.
 */
#include "tools/RenderCommand.h"
#include "tools/FloatWavFile.h"

#include "engine/render/RenderError.h"

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace render_test;
using quorlin::RenderCommand;

namespace
{
// What one run left behind. The exit code starts at -1, so a value that was never set is not taken
// for success.
struct Run
{
    int exitCode = -1;
    std::string out, err;

    // With no newline in the text, find gives npos and substr returns the whole of it.
    std::string firstLine() const { return err.substr (0, err.find ('\n')); }
    // Counts newlines, so a last line without one is not included.
    int numErrorLines() const { return (int)std::count (err.begin(), err.end(), '\n'); }
};

Run runRender (const juce::StringArray& args)
{
    std::ostringstream out, err;
    Run run;
    run.exitCode = RenderCommand::run (args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}
} // namespace

struct RenderCommandFiles : ::testing::Test
{
    testing_support::TempDir dir;
    juce::File mapping, midi;
    juce::File output = dir / "out.wav";
    // The last event, a note-off, lies 3 beats in at 120 bpm.
    const double lastEventSeconds = 1.5;

    void SetUp() override
    {
        // The sound file is written before the mapping that names it, and both lie under the same
        // folder, so the mapping can refer to it by a relative path.
        mapping =
            writeMapping (dir / "m.sm2",
                          mappingOf ({pointFor (writeSine (dir / "sounds/c.wav", 261.63), 1, 60)}));
        midi = writeMidi (dir / "in.mid",
                          {track ({at (0, juce::MidiMessage::tempoMetaEvent (500000))}),
                           track ({at (0, noteOn (60)), at (480, noteOn (64)),
                                   at (960, juce::MidiMessage::noteOff (1, 60)),
                                   at (1440, juce::MidiMessage::noteOff (1, 64))})});
    }

    // Reads the members at the time of the call, so a test may first put another file in mapping
    // or midi.
    juce::StringArray args (std::initializer_list<juce::String> extra = {}) const
    {
        juce::StringArray a{mapping.getFullPathName(), midi.getFullPathName(),
                            output.getFullPathName()};
        for (const auto& e : extra)
            a.add (e);
        return a;
    }
};

TEST_F (RenderCommandFiles, WritesA32BitFloatStereoWavUpToTheLastEventPlusTheTail)
{
    const auto run = runRender (args ({"--rate", "48000", "--tail", "0.75", "--block", "100"}));
    ASSERT_EQ (run.exitCode, RenderCommand::exitSuccess) << run.err;
    EXPECT_EQ (run.err, "");

    const auto reader = readerFor (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // (1.5 + 0.75) * 48000 = 108000 frames.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) ((lastEventSeconds + 0.75) * 48000));
}

TEST_F (RenderCommandFiles, TheDefaultTailIsFiveSeconds)
{
    ASSERT_EQ (runRender (args()).exitCode, RenderCommand::exitSuccess);
    const auto reader = readerFor (output);
    ASSERT_NE (reader, nullptr);
    // (1.5 + 5.0) * 44100 = 286650 frames, which also fixes the default rate at 44100 Hz.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) ((lastEventSeconds + 5.0) * 44100));
}

TEST_F (RenderCommandFiles, TheSameInputGivesTheSameBytes)
{
    juce::MemoryBlock first, second;
    ASSERT_EQ (runRender (args ({"--seed", "42"})).exitCode, RenderCommand::exitSuccess);
    ASSERT_TRUE (output.loadFileAsData (first));
    ASSERT_EQ (runRender (args ({"--seed", "42"})).exitCode, RenderCommand::exitSuccess);
    ASSERT_TRUE (output.loadFileAsData (second));
    // Keeps two files with next to nothing in them from passing as an equal pair.
    EXPECT_GT (first.getSize(), 44u);
    EXPECT_TRUE (first == second);
}

TEST_F (RenderCommandFiles, HelpGoesToTheStandardOutput)
{
    const auto run = runRender ({"--help"});
    EXPECT_EQ (run.exitCode, RenderCommand::exitSuccess);
    EXPECT_TRUE (juce::String (run.out).startsWith ("usage: quorlin-render"));
    EXPECT_EQ (run.err, "");
}

TEST_F (RenderCommandFiles, UsageErrorsGiveTheReasonThenTheUsage)
{
    const auto run = runRender (args ({"--block", "x"}));
    EXPECT_EQ (run.exitCode, RenderCommand::exitUsage);
    EXPECT_EQ (run.firstLine(),
               "quorlin-render: --block: 'x' is not a whole number from 1 to 16384");
    // The newline in the searched text makes sure that the usage starts a line of its own, after
    // the reason.
    EXPECT_NE (run.err.find ("\nusage: quorlin-render"), std::string::npos);
    // The arguments are refused before an output file is made.
    EXPECT_FALSE (output.exists());
}

TEST_F (RenderCommandFiles, BadInputExitsWithOneLineNamingTheFileAndKeepsTheOldOutput)
{
    (dir / "bad.sm2").replaceWithText ("{\"layers\": [}");
    (dir / "bad.mid").replaceWithText ("MThd garbage");

    // One bad command line: the three paths given, the file that the message must name and a part
    // of the reason. The named file is not always the one at fault: for a missing sound it is the
    // mapping that refers to it.
    struct Case
    {
        juce::String mapping, midi, output;
        juce::File named;
        std::string reason;
    };
    const auto m = mapping.getFullPathName(), i = midi.getFullPathName();
    const auto o = output.getFullPathName();
    const auto gone = dir / "sounds/gone.wav";
    // A well-formed mapping whose sound file does not exist, so the failure comes from loading the
    // sound and not from parsing.
    const auto ghost = writeMapping (dir / "ghost.sm2", mappingOf ({pointFor (gone, 1, 60)}));
    const std::vector<Case> cases{
        {ghost.getFullPathName(), i, o, ghost, "no such sound file: sounds/gone.wav"},
        {(dir / "nope.sm2").getFullPathName(), i, o, dir / "nope.sm2", "no such file"},
        {(dir / "bad.sm2").getFullPathName(), i, o, dir / "bad.sm2", "not valid JSON"},
        {m, (dir / "nope.mid").getFullPathName(), o, dir / "nope.mid", "no such file"},
        {m, (dir / "bad.mid").getFullPathName(), o, dir / "bad.mid", "not a standard MIDI file"},
        {m, i, (dir / "no/such/folder.wav").getFullPathName(), dir / "no/such/folder.wav",
         "its folder does not exist"},
        {m, i, i, midi, "would overwrite an input"},
    };
    // The bare sampler's road, then the whole instrument's.
    for (const auto& road : {juce::StringArray(), juce::StringArray{"--processor"}})
        for (const auto& c : cases)
        {
            // Written again for each case, so a run that damaged the file cannot affect the next
            // one.
            output.replaceWithText ("an earlier render");
            auto commandLine = juce::StringArray{c.mapping, c.midi, c.output};
            commandLine.addArray (road);
            const auto run = runRender (commandLine);
            SCOPED_TRACE (c.named.getFileName() + " " + road.joinIntoString (" "));
            EXPECT_EQ (run.exitCode, RenderCommand::exitBadInput);
            EXPECT_EQ (run.numErrorLines(), 1) << run.err;
            EXPECT_TRUE (juce::String (run.err).startsWith (
                "quorlin-render: " + c.named.getFullPathName() + ": "))
                << run.err;
            EXPECT_NE (run.err.find (c.reason), std::string::npos) << run.err;
            // A failed run must leave the earlier output as it was.
            EXPECT_EQ (output.loadFileAsString(), "an earlier render");
        }
    // Looks in the test's top folder, where the output lies, for temporary files that the failed
    // runs left.
    EXPECT_EQ (dir.getFile().findChildFiles (juce::File::findFiles, false, "*temp*").size(), 0);
}

TEST_F (RenderCommandFiles, TheCommandExitsWithTheRunsCode)
{
    // The build gives the folder of the tools as a macro.
    const juce::File command (juce::String (QUORLIN_TOOLS_DIR) + "/quorlin-render");
    ASSERT_TRUE (command.existsAsFile());

    auto commandLine = args();
    commandLine.insert (0, command.getFullPathName());
    juce::ChildProcess ok;
    ASSERT_TRUE (ok.start (commandLine));
    ok.waitForProcessToFinish (60000);
    // JUCE returns the exit code as an unsigned number, hence the cast.
    EXPECT_EQ (ok.getExitCode(), (juce::uint32)RenderCommand::exitSuccess);
    EXPECT_TRUE (output.existsAsFile());

    juce::ChildProcess bad;
    const auto missing = dir / "missing.sm2";
    ASSERT_TRUE (bad.start (juce::StringArray{command.getFullPathName(), missing.getFullPathName(),
                                              midi.getFullPathName(), output.getFullPathName()},
                            juce::ChildProcess::wantStdErr));
    // Reads until the program closes its error stream, and only then waits for it: waiting first
    // could hang if the pipe filled up.
    const auto err = bad.readAllProcessOutput();
    bad.waitForProcessToFinish (60000);
    EXPECT_EQ (bad.getExitCode(), (juce::uint32)RenderCommand::exitBadInput);
    EXPECT_TRUE (err.contains ("quorlin-render: " + missing.getFullPathName() + ": no such file"))
        << err;
}

TEST_F (RenderCommandFiles, ARenderTooLongForAWavFileIsRefusedBeforeRendering)
{
    // As a damaged MIDI file may ask: its last event five hours in, 6.4 GB of stereo audio.
    constexpr int ticksPerHour = 480 * 2 * 3600; // 480 a beat at 120 bpm
    midi = writeMidi (
        dir / "long.mid",
        {track ({at (0, juce::MidiMessage::tempoMetaEvent (500000))}),
         track ({at (0, noteOn (60)), at (5 * ticksPerHour, juce::MidiMessage::noteOff (1, 60))})});
    const auto run = runRender (args());
    EXPECT_EQ (run.exitCode, RenderCommand::exitBadInput);
    EXPECT_EQ (run.numErrorLines(), 1) << run.err;
    // The last event at 5 h plus the default tail of 5 s makes 18005 s; at 44100 frames a second
    // and 8 bytes a frame that is about 6.35 billion bytes, or 5.9 GiB.
    EXPECT_EQ (run.firstLine(), "quorlin-render: " + output.getFullPathName().toStdString() +
                                    ": the render would be 5 h 00 min 05 s long, 5.9 GiB: more "
                                    "than the 4.0 GiB a WAV file holds (is the MIDI file "
                                    "damaged?)");
    // The length is known from the events alone, so the refusal comes before an output file
    // appears.
    EXPECT_FALSE (output.exists());
}

TEST (FloatWavFile, AWritePastTheLargestSizeFailsAndLeavesNoFile)
{
    testing_support::TempDir dir;
    const auto target = dir / "out.wav";
    juce::AudioBuffer<float> block (2, 100);
    block.clear();
    {
        // The last argument is the limit in bytes of audio: a stereo frame of 32-bit floats takes
        // 8 bytes, so 2000 / 8 = 250 frames. Two blocks of 100 fit and the third would make 300.
        quorlin::FloatWavFile file (target, 44100.0, 2, 2000); // room for 250 frames
        file.write (block);
        file.write (block);
        try
        {
            file.write (block);
            ADD_FAILURE() << "the third block fits no more";
        }
        catch (const sampler2::RenderError& e)
        {
            EXPECT_NE (std::string (e.what()).find ("more than the"), std::string::npos)
                << e.what();
        }
    }
    // Checked after the inner scope has ended, so the file object is gone. It was never finished,
    // and nothing may stay under the target's name.
    EXPECT_FALSE (target.exists());

    // Just enough room: a whole, valid file.
    {
        // 200 frames of 8 bytes are exactly 1600, so a file that just reaches the limit is still
        // accepted.
        quorlin::FloatWavFile file (target, 44100.0, 2, 1600);
        file.write (block);
        file.write (block);
        // Completes the file; the case above shows that without this call no target is left.
        file.finish();
    }
    const auto reader = readerFor (target);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 200);
}

TEST (FloatWavFile, LengthsReadAsHoursMinutesAndSeconds)
{
    using quorlin::FloatWavFile;
    // Leading units that are zero are left out, but a length of zero still reads as seconds.
    EXPECT_EQ (FloatWavFile::describeLength (0, 44100.0), "0 s");
    EXPECT_EQ (FloatWavFile::describeLength (44100 * 59, 44100.0), "59 s");
    EXPECT_EQ (FloatWavFile::describeLength (48000 * 130, 48000.0), "2 min 10 s");
    // 4 * 3600 + 30 * 60 + 5 = 16205 seconds. After a larger unit, the seconds are padded to two
    // digits.
    EXPECT_EQ (FloatWavFile::describeLength (44100LL * (4 * 3600 + 30 * 60 + 5), 44100.0),
               "4 h 30 min 05 s");
}

namespace
{
// Gives a marker text for a variable that is not set, so that case stays distinct from one set to
// an empty value.
std::string environment (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? value : "(unset)";
}

/** Points the temporary-files folder ($TMPDIR) at a folder of the test's own while it lives,
    so what a render leaves there is told apart from other programs' files. */
struct ScopedTempFolder
{
    // The old value is taken in the initialiser, before the body changes the variable. The change
    // holds for the whole process.
    explicit ScopedTempFolder (const juce::File& folder) : old (environment ("TMPDIR"))
    {
        folder.createDirectory();
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedTempFolder()
    {
        // A variable that was unset is removed again, not set to the marker text.
        if (old == "(unset)")
            ::unsetenv ("TMPDIR");
        else
            ::setenv ("TMPDIR", old.c_str(), 1);
    }
    const std::string old;
};

/** The left channel of a rendered file. */
std::vector<float> leftChannelOf (const juce::File& file)
{
    const auto reader = readerFor (file);
    // An unreadable file gives an empty list, so callers must check the size or expect the file to
    // be there.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&audio, 0, (int)reader->lengthInSamples, 0, true, true);
    // Copies the samples out, as the buffer ends with this function.
    return {audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples()};
}
} // namespace

TEST_F (RenderCommandFiles, TheProcessorRoadGivesTheSameBytesTwiceAndNeverTouchesTheHome)
{
    testing_support::TempHome home;
    // Read once the temporary home is in place, so the check at the end shows whether a render
    // changed the variable and failed to put it back.
    const auto configHome = environment ("XDG_CONFIG_HOME");
    const auto temporary = dir / "tmp";
    const ScopedTempFolder tempFolder (temporary);

    juce::MemoryBlock first, second;
    auto run = runRender (args ({"--processor"}));
    ASSERT_EQ (run.exitCode, RenderCommand::exitSuccess) << run.err;
    ASSERT_TRUE (output.loadFileAsData (first));
    run = runRender (args ({"--processor"}));
    ASSERT_EQ (run.exitCode, RenderCommand::exitSuccess) << run.err;
    ASSERT_TRUE (output.loadFileAsData (second));
    EXPECT_GT (first.getSize(), 44u);
    EXPECT_TRUE (first == second);

    const auto reader = readerFor (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) ((lastEventSeconds + 5.0) * 44100));
    const auto left = leftChannelOf (output);
    // The first half second must hold the fixture's 261.63 Hz sine, which shows that the equal
    // files are not simply silent.
    EXPECT_GT (strengthAt (left.data(), 22050, 261.63, 44100.0), 1000.0);

    EXPECT_EQ (environment ("XDG_CONFIG_HOME"), configHome);
    // The render may use the temporary folder while it runs but must leave it empty.
    EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (home.getConfigHome().getChildFile ("palvex").exists());
}

TEST_F (RenderCommandFiles, ASamplesFolderHoldingAnotherMappingChangesNothing)
{
    // The reference render is made before the other mappings exist.
    ASSERT_EQ (runRender (args ({"--processor"})).exitCode, RenderCommand::exitSuccess);
    juce::MemoryBlock alone;
    ASSERT_TRUE (output.loadFileAsData (alone));

    // A mapping of the name the samples folder lists, which the instrument would load by
    // itself were nothing loaded: in the user's home, and in a configuration folder named.
    testing_support::TempHome home;
    // An 880 Hz sound in place of the fixture's 261.63 Hz, so the bytes would differ if this
    // mapping were played by mistake.
    const auto other = mappingOf ({pointFor (writeSine (dir / "other/a.wav", 880.0), 1, 60)});
    auto piano = other;
    piano.name = std::string ("piano");
    writeMapping (home.getSystemDataFolder().getChildFile ("samples/other.sm2"), piano);
    const auto named = dir / "config-home";
    writeMapping (named.getChildFile ("system/samples/other.sm2"), piano);

    for (const auto& extra :
         {juce::StringArray{"--processor"},
          juce::StringArray{"--processor", "--config-home", named.getFullPathName()}})
    {
        SCOPED_TRACE (extra.joinIntoString (" "));
        auto commandLine = args();
        commandLine.addArray (extra);
        const auto run = runRender (commandLine);
        ASSERT_EQ (run.exitCode, RenderCommand::exitSuccess) << run.err;
        juce::MemoryBlock rendered;
        ASSERT_TRUE (output.loadFileAsData (rendered));
        EXPECT_TRUE (rendered == alone);
    }
    EXPECT_TRUE (named.getChildFile ("palvex").isDirectory()); // the named folder was used
}

TEST_F (RenderCommandFiles, TheProcessorRoadPlaysTheMappingThroughTheNoiseGains)
{
    // A pedal layer turned down by 20 dB in the file: the instrument's pedal noise gain, 0 dB
    // by default, replaces that.
    auto pedalLayer = Layer ("pedal", "#000000");
    pedalLayer.type = LayerType::sustainOn;
    pedalLayer.layerGainPlaybackDB = -20.0f;
    LayerNoteGroup group;
    // push_back returns the extended list and does not change the old one, so the result must be
    // assigned back; the same goes for the note groups and layers below.
    group.soundPoints =
        group.soundPoints.push_back (pointFor (writeSine (dir / "sounds/p.wav", 1500.0), 2, 60));
    pedalLayer.noteGroups = pedalLayer.noteGroups.push_back (group);
    auto state = mappingOf ({pointFor (dir / "sounds/c.wav", 1, 60)});
    state.layers = state.layers.push_back (pedalLayer);
    mapping = writeMapping (dir / "pedal.sm2", state);
    // Only the pedal moves and no key is played. With no tempo event the MIDI default of 120 bpm
    // applies, so the pedal goes down at 0 s and up at 1 s.
    midi = writeMidi (dir / "pedal.mid",
                      {track ({at (0, juce::MidiMessage::controllerEvent (1, 64, 127)),
                               at (960, juce::MidiMessage::controllerEvent (1, 64, 0))})});

    // Renders with one extra option and measures the pedal sound's own frequency, 1500 Hz, in the
    // left channel.
    const auto pedalStrength = [this] (const juce::String& option)
    {
        const auto run = runRender (args ({option}));
        EXPECT_EQ (run.exitCode, RenderCommand::exitSuccess) << run.err;
        const auto left = leftChannelOf (output);
        return left.size() < 8820 ? 0.0 : strengthAt (left.data() + 441, 8820, 1500.0, 44100.0);
    };
    const auto bare = pedalStrength ("--tail=1");
    const auto instrument = pedalStrength ("--processor");
    // Makes sure that the pedal sound is heard on the bare road, as the ratio below divides by
    // this value.
    ASSERT_GT (bare, 1.0);
    // The bare road keeps the file's -20 dB and the instrument plays at 0 dB. A difference of 20
    // dB is a factor of 10 in amplitude.
    EXPECT_NEAR (instrument / bare, 10.0, 0.5);
}
