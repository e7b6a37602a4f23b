/*
 * Turns the argument list into a RenderOptions, or throws UsageError at the first thing it cannot
 * accept. One pass over the arguments collects paths and applies options as they come, so a
 * repeated option keeps its last value. The number of paths and the link between --config-home and
 * --processor are checked after the pass, which lets paths and options appear in any order. The
 * limits in the usage text come from the constants that the parser enforces.
 */
#include "tools/RenderOptions.h"

#include <charconv>
#include <cmath>

namespace quorlin
{
namespace
{
// Accepts the text only if the number uses all of it: "12x" stops at the x and gives nothing, as
// do an empty text, a leading space or plus sign, and a value beyond 64 bits.
std::optional<juce::int64> parseWholeNumber (const juce::String& text)
{
    const auto s = text.toStdString();
    juce::int64 value = 0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDecimal (const juce::String& text)
{
    const auto s = text.toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
    // from_chars also reads "inf" and "nan". They are refused here because a NaN would pass the
    // caller's range check, where both comparisons with it are false.
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// Both limits are included. For example, --block 20000 lies above 16384 and throws "--block:
// '20000' is not a whole number from 1 to 16384".
juce::int64 wholeNumberIn (const juce::String& option, const juce::String& text, juce::int64 min,
                           juce::int64 max)
{
    const auto value = parseWholeNumber (text);
    if (! value || *value < min || *value > max)
        throw UsageError ((option + ": '" + text + "' is not a whole number from " +
                           juce::String (min) + " to " + juce::String (max))
                              .toStdString());
    return *value;
}

juce::File fileFrom (const juce::String& path)
{
    // An empty path would otherwise resolve to the current folder itself.
    if (path.isEmpty())
        throw UsageError ("a path is empty");
    // getChildFile returns an absolute path as it is and resolves a relative one against the
    // current folder.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

RenderOptions RenderOptions::parse (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray paths;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "-h" || arg == "--help")
        {
            // Returns at once, so help needs no paths and later arguments are not looked at. An
            // error in an earlier argument is still thrown first.
            options.helpWanted = true;
            return options;
        }
        // Anything without two leading dashes is a path, even "-x", and so is a bare "--". A
        // negative value such as the -5 in "--seed -5" does not get here, as its option has
        // already consumed it.
        if (! arg.startsWith ("--") || arg == "--")
        {
            paths.add (arg);
            continue;
        }

        // Only the first "=" splits: "--config-home=a=b" gives the name "--config-home" and the
        // value "a=b".
        auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        if (name == "--processor")
        {
            if (arg.containsChar ('='))
                throw UsageError ("--processor takes no value");
            options.throughProcessor = true;
            continue;
        }

        // The next argument is taken whatever it looks like, and ++i keeps the loop from reading
        // it again. "--seed=" gives an empty value, which the number parser then refuses.
        juce::String value;
        if (arg.containsChar ('='))
            value = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            throw UsageError ((name + " needs a value").toStdString());

        auto& settings = options.settings;
        // The ranges passed here for rate and block fit in an int, so the casts lose nothing.
        if (name == "--rate")
            settings.sampleRate = (double)wholeNumberIn (name, value, minSampleRate, maxSampleRate);
        else if (name == "--block")
            settings.blockSize = (int)wholeNumberIn (name, value, 1, maxBlockSize);
        else if (name == "--seed")
            settings.seed = wholeNumberIn (name, value, std::numeric_limits<juce::int64>::min(),
                                           std::numeric_limits<juce::int64>::max());
        else if (name == "--tail")
        {
            // Fractions and exponents are accepted: "2.5" is 2.5 seconds and "1e2" is 100.
            const auto tail = parseDecimal (value);
            if (! tail || *tail < 0.0 || *tail > maxTailSeconds)
                throw UsageError ((name + ": '" + value +
                                   "' is not a number of seconds from 0 to " +
                                   juce::String ((int)maxTailSeconds))
                                      .toStdString());
            settings.tailSeconds = *tail;
        }
        else if (name == "--config-home")
            options.configHome = fileFrom (value);
        else
            throw UsageError (("unknown option " + name).toStdString());
    }

    if (paths.size() != 3)
        throw UsageError (paths.size() < 3
                              ? "a mapping, a MIDI file and an output file are needed"
                              : "too many paths: " + paths.joinIntoString (" ").toStdString());
    // A default File means the option was not given; fileFrom refuses an empty path, so a given
    // folder differs from it.
    if (options.configHome != juce::File() && ! options.throughProcessor)
        throw UsageError ("--config-home needs --processor");
    // The order of the paths alone decides their roles.
    options.mappingFile = fileFrom (paths[0]);
    options.midiFile = fileFrom (paths[1]);
    options.outputFile = fileFrom (paths[2]);
    return options;
}

juce::String RenderOptions::getUsage()
{
    return "usage: quorlin-render MAPPING.sm2 INPUT.mid OUTPUT.wav [--rate 44100] [--block 512]\n"
           "                      [--tail SECONDS] [--seed N] [--processor [--config-home DIR]]\n"
           "Plays a standard MIDI file (format 0 or 1) through the sampler with the mapping and\n"
           "writes a 32-bit float stereo WAV file.\n"
           "  --rate N        sample rate in Hz, " +
           juce::String (minSampleRate) + " to " + juce::String (maxSampleRate) +
           " (default 44100)\n"
           "  --block N       samples per block, 1 to " +
           juce::String (maxBlockSize) +
           " (default 512)\n"
           "  --tail SECONDS  rendered after the last MIDI event (default 5)\n"
           "  --seed N        seed of the random choices; the same seed gives the same file\n"
           "                  (default 1)\n"
           "  --processor     play through the whole instrument, its parameters at their\n"
           "                  defaults and its output stage, rather than the bare sampler\n"
           "  --config-home DIR\n"
           "                  with --processor: the configuration folder the instrument uses\n"
           "                  (default: a temporary one, so saved settings never apply)\n";
}
} // namespace quorlin
