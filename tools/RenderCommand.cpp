/*
 * Carries one render from arguments to exit code. The parsed options choose the bare sampler or
 * the whole instrument, and one template drives either: check the length, load the mapping, create
 * the output, render block by block, finish. Failures travel as exceptions up to run, which prints
 * them and picks the code.
 */
#include "tools/RenderCommand.h"

#include "tools/FloatWavFile.h"
#include "tools/MidiFileEvents.h"
#include "tools/ProcessorRenderer.h"
#include "tools/RenderOptions.h"
#include "tools/ScopedConfigHome.h"

namespace quorlin
{
namespace
{
constexpr const char* prefix = "quorlin-render: ";
constexpr double secondsAnnounced = 3600.0;

/** Refuses a render too long to write before anything is rendered, and tells one long
    enough to take a while. */
void checkLength (const RenderOptions& options, juce::int64 length, std::ostream& out)
{
    const auto& settings = options.settings;
    FloatWavFile::checkLength (options.outputFile, length, settings.sampleRate,
                               settings.numChannels);
    // Strictly more than an hour: at 44100 Hz the message appears from 158760001 samples on.
    if ((double)length > secondsAnnounced * settings.sampleRate)
        out << prefix << "rendering " << FloatWavFile::describeLength (length, settings.sampleRate)
            << " of audio into " << options.outputFile.getFullPathName() << '\n';
}

// Takes any type with getLengthInSamples, loadMappingFile and render, called in that order.
template <typename Renderer>
void renderWith (Renderer& renderer, const RenderOptions& options,
                 const juce::MidiMessageSequence& events, std::ostream& out)
{
    // A damaged MIDI file can ask for hours.
    checkLength (options, renderer.getLengthInSamples (events), out);
    renderer.loadMappingFile (options.mappingFile);
    // Constructed after the mapping has loaded, so a refused mapping ends the run before this
    // object exists.
    FloatWavFile output (options.outputFile, options.settings.sampleRate,
                         options.settings.numChannels);
    renderer.render (events, [&] (const juce::AudioBuffer<float>& block) { output.write (block); });
    // Reached only when no block threw while being rendered or written.
    output.finish();
}

void render (const RenderOptions& options, std::ostream& out)
{
    for (const auto& input : {options.mappingFile, options.midiFile})
        if (options.outputFile == input)
            throw sampler2::RenderError (options.outputFile,
                                         "the output would overwrite an input file");

    const auto events = MidiFileEvents::read (options.midiFile);

    if (options.throughProcessor)
    {
        // The instrument reads its configuration folder as it is built: never the user's.
        const ScopedConfigHome home (options.configHome);
        // Declared after home, so it is destroyed first, while the environment variables still
        // point at that folder.
        ProcessorRenderer renderer (options.settings);
        renderWith (renderer, options, events, out);
        return;
    }

    // Declared before the renderer that is given it, so it is destroyed after it.
    sampler2::Sampler sampler;
    sampler2::OfflineRenderer renderer (sampler, options.settings);
    renderWith (renderer, options, events, out);
}
} // namespace

int RenderCommand::run (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    // Outside the try block because the help check and the render below still need it.
    RenderOptions options;
    try
    {
        options = RenderOptions::parse (args);
    }
    catch (const UsageError& e)
    {
        err << prefix << e.what() << '\n' << RenderOptions::getUsage();
        return exitUsage;
    }

    if (options.helpWanted)
    {
        out << RenderOptions::getUsage();
        return exitSuccess;
    }

    try
    {
        render (options, out);
    }
    catch (const std::exception& e)
    {
        err << prefix << e.what() << '\n';
        return exitBadInput;
    }
    return exitSuccess;
}
} // namespace quorlin
