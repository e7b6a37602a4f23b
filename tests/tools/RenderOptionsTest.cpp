/*
 * These tests pin down how a command line becomes render options: the defaults, where options may
 * stand, and the wording of errors. The argument lists are built with argsOf and go through
 * RenderOptions::parse, which returns the options or throws UsageError. Good lines are checked
 * field by field, and bad ones go through usageErrorOf, which turns the exception into text to
 * compare.
 */
#include "tools/RenderOptions.h"

#include <gtest/gtest.h>

using quorlin::RenderOptions;
using quorlin::UsageError;

namespace
{
juce::StringArray argsOf (std::initializer_list<const char*> args)
{
    juce::StringArray array;
    for (const auto* a : args)
        array.add (a);
    return array;
}

// Only UsageError is caught, so another exception type escapes and fails the test. The text for a
// parse that succeeds begins like none of the expected messages, so a bad line that is accepted
// fails its case too.
std::string usageErrorOf (const juce::StringArray& args)
{
    try
    {
        RenderOptions::parse (args);
    }
    catch (const UsageError& e)
    {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST (RenderOptions, ThreePathsAloneTakeTheDefaults)
{
    const auto options = RenderOptions::parse (argsOf ({"m.sm2", "/abs/in.mid", "out/o.wav"}));
    // Relative paths are expected to resolve against the working directory, so the expectation is
    // built from it at run time and holds wherever the tests are started.
    const auto here = juce::File::getCurrentWorkingDirectory();
    EXPECT_EQ (options.mappingFile, here.getChildFile ("m.sm2"));
    EXPECT_EQ (options.midiFile, juce::File ("/abs/in.mid"));
    EXPECT_EQ (options.outputFile, here.getChildFile ("out/o.wav"));
    EXPECT_EQ (options.settings.sampleRate, 44100.0);
    EXPECT_EQ (options.settings.blockSize, 512);
    EXPECT_EQ (options.settings.tailSeconds, 5.0);
    EXPECT_EQ (options.settings.seed, sampler2::OfflineRenderSettings::defaultSeed);
    EXPECT_EQ (options.settings.numChannels, 2);
    EXPECT_FALSE (options.helpWanted);
    EXPECT_FALSE (options.throughProcessor);
    EXPECT_EQ (options.configHome, juce::File());
}

TEST (RenderOptions, TheProcessorRoadIsAFlagAndMayNameItsConfigurationFolder)
{
    // The flag stands directly before a path on purpose: if it took the next argument as its
    // value, only two paths would be left and parse would throw.
    auto options = RenderOptions::parse (argsOf ({"m.sm2", "--processor", "in.mid", "o.wav"}));
    EXPECT_TRUE (options.throughProcessor);
    EXPECT_EQ (options.configHome, juce::File());
    EXPECT_EQ (options.outputFile.getFileName(), "o.wav");

    // Here --config-home comes before the --processor it depends on, so that dependency can only
    // be judged once the whole line has been read.
    options = RenderOptions::parse (
        argsOf ({"m.sm2", "in.mid", "o.wav", "--config-home", "cfg", "--processor"}));
    EXPECT_EQ (options.configHome, juce::File::getCurrentWorkingDirectory().getChildFile ("cfg"));
}

TEST (RenderOptions, OptionsGoAnywhereWithTheirValueNextOrAfterAnEqualsSign)
{
    // Both spellings are mixed with the paths, and the seed shows that a value may itself begin
    // with a dash. 0.25 has an exact binary form, so comparing the doubles for equality is sound.
    const auto options =
        RenderOptions::parse (argsOf ({"--rate", "48000", "m.sm2", "--block=64", "in.mid", "--tail",
                                       "0.25", "o.wav", "--seed=-7"}));
    EXPECT_EQ (options.settings.sampleRate, 48000.0);
    EXPECT_EQ (options.settings.blockSize, 64);
    EXPECT_EQ (options.settings.tailSeconds, 0.25);
    EXPECT_EQ (options.settings.seed, -7);
    EXPECT_EQ (options.outputFile.getFileName(), "o.wav");
}

TEST (RenderOptions, HelpNeedsNoPaths)
{
    EXPECT_TRUE (RenderOptions::parse (argsOf ({"--help"})).helpWanted);
    // One path is too few for a render, so this passes only if a request for help wins over the
    // path count.
    EXPECT_TRUE (RenderOptions::parse (argsOf ({"a", "-h"})).helpWanted);
    EXPECT_TRUE (RenderOptions::getUsage().startsWith ("usage: quorlin-render MAPPING.sm2"));
}

TEST (RenderOptions, BadCommandLinesAreUsageErrorsSayingWhatIsWrong)
{
    struct Case
    {
        juce::StringArray args;
        std::string message;
    };
    // The numbers probe the edges of parsing: '512 ' and '44100.5' start with a valid number but
    // must be refused as a whole, 'nan' compares false with both limits, and the long seed exceeds
    // 64 bits. An option at the end of the line lacks a value, while "--config-home=" has one that
    // is empty, so the two give different messages.
    const std::vector<Case> cases{
        {argsOf ({}), "a mapping, a MIDI file and an output file are needed"},
        {argsOf ({"m.sm2", "in.mid"}), "a mapping, a MIDI file and an output file are needed"},
        {argsOf ({"m.sm2", "in.mid", "o.wav", "extra"}),
         "too many paths: m.sm2 in.mid o.wav extra"},
        {argsOf ({"m", "i", "o", "--rate"}), "--rate needs a value"},
        {argsOf ({"m", "i", "o", "--rate", "fast"}),
         "--rate: 'fast' is not a whole number from 8000 to 768000"},
        {argsOf ({"m", "i", "o", "--rate", "44100.5"}),
         "--rate: '44100.5' is not a whole number from 8000 to 768000"},
        {argsOf ({"m", "i", "o", "--rate=100"}),
         "--rate: '100' is not a whole number from 8000 to 768000"},
        {argsOf ({"m", "i", "o", "--block", "0"}),
         "--block: '0' is not a whole number from 1 to 16384"},
        {argsOf ({"m", "i", "o", "--block", "512 "}),
         "--block: '512 ' is not a whole number from 1 to 16384"},
        {argsOf ({"m", "i", "o", "--block", "99999"}),
         "--block: '99999' is not a whole number from 1 to 16384"},
        {argsOf ({"m", "i", "o", "--tail", "-1"}),
         "--tail: '-1' is not a number of seconds from 0 to 3600"},
        {argsOf ({"m", "i", "o", "--tail", "nan"}),
         "--tail: 'nan' is not a number of seconds from 0 to 3600"},
        {argsOf ({"m", "i", "o", "--tail", "1e9"}),
         "--tail: '1e9' is not a number of seconds from 0 to 3600"},
        {argsOf ({"m", "i", "o", "--seed", "1.5"}), "--seed: '1.5' is not a whole number from"},
        {argsOf ({"m", "i", "o", "--seed", "99999999999999999999"}),
         "--seed: '99999999999999999999' is not a whole number from"},
        {argsOf ({"m", "i", "o", "--loud", "3"}), "unknown option --loud"},
        {argsOf ({"m", "", "o"}), "a path is empty"},
        {argsOf ({"m", "i", "o", "--processor=yes"}), "--processor takes no value"},
        {argsOf ({"m", "i", "o", "--config-home", "cfg"}), "--config-home needs --processor"},
        {argsOf ({"m", "i", "o", "--processor", "--config-home"}), "--config-home needs a value"},
        {argsOf ({"m", "i", "o", "--processor", "--config-home="}), "a path is empty"},
    };
    for (const auto& c : cases)
    {
        // The expected text need only be the start of the message, which lets the seed cases leave
        // out the range. EXPECT lets the loop go on after a failure, and the joined arguments tell
        // which case it was.
        const auto message = usageErrorOf (c.args);
        EXPECT_TRUE (message.starts_with (c.message))
            << c.args.joinIntoString (" ") << " gave: " << message;
    }
}
