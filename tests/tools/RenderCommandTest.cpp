#include "tools/RenderCommand.h"
#include "tools/FloatWavFile.h"

#include "engine/render/RenderError.h"

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace render_test;
using quorlin::RenderCommand;

namespace
{
struct Run
{
    int exitCode = -1;
    std::string out, err;

    std::string firstLine() const { return err.substr (0, err.find ('\n')); }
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
        mapping =
            writeMapping (dir / "m.sm2",
                          mappingOf ({pointFor (writeSine (dir / "sounds/c.wav", 261.63), 1, 60)}));
        midi = writeMidi (dir / "in.mid",
                          {track ({at (0, juce::MidiMessage::tempoMetaEvent (500000))}),
                           track ({at (0, noteOn (60)), at (480, noteOn (64)),
                                   at (960, juce::MidiMessage::noteOff (1, 60)),
                                   at (1440, juce::MidiMessage::noteOff (1, 64))})});
    }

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
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) ((lastEventSeconds + 0.75) * 48000));
}

TEST_F (RenderCommandFiles, TheDefaultTailIsFiveSeconds)
{
    ASSERT_EQ (runRender (args()).exitCode, RenderCommand::exitSuccess);
    const auto reader = readerFor (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) ((lastEventSeconds + 5.0) * 44100));
}

TEST_F (RenderCommandFiles, TheSameInputGivesTheSameBytes)
{
    juce::MemoryBlock first, second;
    ASSERT_EQ (runRender (args ({"--seed", "42"})).exitCode, RenderCommand::exitSuccess);
    ASSERT_TRUE (output.loadFileAsData (first));
    ASSERT_EQ (runRender (args ({"--seed", "42"})).exitCode, RenderCommand::exitSuccess);
    ASSERT_TRUE (output.loadFileAsData (second));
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
    EXPECT_NE (run.err.find ("\nusage: quorlin-render"), std::string::npos);
    EXPECT_FALSE (output.exists());
}

TEST_F (RenderCommandFiles, BadInputExitsWithOneLineNamingTheFileAndKeepsTheOldOutput)
{
    (dir / "bad.sm2").replaceWithText ("{\"layers\": [}");
    (dir / "bad.mid").replaceWithText ("MThd garbage");

    struct Case
    {
        juce::String mapping, midi, output;
        juce::File named;
        std::string reason;
    };
    const auto m = mapping.getFullPathName(), i = midi.getFullPathName();
    const auto o = output.getFullPathName();
    const std::vector<Case> cases{
        {(dir / "nope.sm2").getFullPathName(), i, o, dir / "nope.sm2", "no such file"},
        {(dir / "bad.sm2").getFullPathName(), i, o, dir / "bad.sm2", "not valid JSON"},
        {m, (dir / "nope.mid").getFullPathName(), o, dir / "nope.mid", "no such file"},
        {m, (dir / "bad.mid").getFullPathName(), o, dir / "bad.mid", "not a standard MIDI file"},
        {m, i, (dir / "no/such/folder.wav").getFullPathName(), dir / "no/such/folder.wav",
         "its folder does not exist"},
        {m, i, i, midi, "would overwrite an input"},
    };
    for (const auto& c : cases)
    {
        output.replaceWithText ("an earlier render");
        const auto run = runRender ({c.mapping, c.midi, c.output});
        SCOPED_TRACE (c.named.getFileName());
        EXPECT_EQ (run.exitCode, RenderCommand::exitBadInput);
        EXPECT_EQ (run.numErrorLines(), 1) << run.err;
        EXPECT_TRUE (juce::String (run.err).startsWith (
            "quorlin-render: " + c.named.getFullPathName() + ": "))
            << run.err;
        EXPECT_NE (run.err.find (c.reason), std::string::npos) << run.err;
        EXPECT_EQ (output.loadFileAsString(), "an earlier render");
    }
    EXPECT_EQ (dir.getFile().findChildFiles (juce::File::findFiles, false, "*temp*").size(), 0);
}

TEST_F (RenderCommandFiles, TheCommandExitsWithTheRunsCode)
{
    const juce::File command (juce::String (QUORLIN_TOOLS_DIR) + "/quorlin-render");
    ASSERT_TRUE (command.existsAsFile());

    auto commandLine = args();
    commandLine.insert (0, command.getFullPathName());
    juce::ChildProcess ok;
    ASSERT_TRUE (ok.start (commandLine));
    ok.waitForProcessToFinish (60000);
    EXPECT_EQ (ok.getExitCode(), (juce::uint32)RenderCommand::exitSuccess);
    EXPECT_TRUE (output.existsAsFile());

    juce::ChildProcess bad;
    const auto missing = dir / "missing.sm2";
    ASSERT_TRUE (bad.start (juce::StringArray{command.getFullPathName(), missing.getFullPathName(),
                                              midi.getFullPathName(), output.getFullPathName()},
                            juce::ChildProcess::wantStdErr));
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
    EXPECT_EQ (run.firstLine(), "quorlin-render: " + output.getFullPathName().toStdString() +
                                    ": the render would be 5 h 00 min 05 s long, 5.9 GiB: more "
                                    "than the 4.0 GiB a WAV file holds (is the MIDI file "
                                    "damaged?)");
    EXPECT_FALSE (output.exists());
}

TEST (FloatWavFile, AWritePastTheLargestSizeFailsAndLeavesNoFile)
{
    testing_support::TempDir dir;
    const auto target = dir / "out.wav";
    juce::AudioBuffer<float> block (2, 100);
    block.clear();
    {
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
    EXPECT_FALSE (target.exists());

    // Just enough room: a whole, valid file.
    {
        quorlin::FloatWavFile file (target, 44100.0, 2, 1600);
        file.write (block);
        file.write (block);
        file.finish();
    }
    const auto reader = readerFor (target);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 200);
}

TEST (FloatWavFile, LengthsReadAsHoursMinutesAndSeconds)
{
    using quorlin::FloatWavFile;
    EXPECT_EQ (FloatWavFile::describeLength (0, 44100.0), "0 s");
    EXPECT_EQ (FloatWavFile::describeLength (44100 * 59, 44100.0), "59 s");
    EXPECT_EQ (FloatWavFile::describeLength (48000 * 130, 48000.0), "2 min 10 s");
    EXPECT_EQ (FloatWavFile::describeLength (44100LL * (4 * 3600 + 30 * 60 + 5), 44100.0),
               "4 h 30 min 05 s");
}
