#include "tools/RenderCommand.h"

#include "tools/FloatWavFile.h"
#include "tools/MidiFileEvents.h"
#include "tools/RenderOptions.h"

namespace quorlin
{
namespace
{
constexpr const char* prefix = "quorlin-render: ";
constexpr double secondsAnnounced = 3600.0;

void render (const RenderOptions& options, std::ostream& out)
{
    for (const auto& input : {options.mappingFile, options.midiFile})
        if (options.outputFile == input)
            throw sampler2::RenderError (options.outputFile,
                                         "the output would overwrite an input file");

    const auto events = MidiFileEvents::read (options.midiFile);

    sampler2::Sampler sampler;
    sampler2::OfflineRenderer renderer (sampler, options.settings);

    // A damaged MIDI file can ask for hours: refused before anything is rendered, and told
    // when it is long enough to take a while.
    const auto& settings = options.settings;
    const auto length = renderer.getLengthInSamples (events);
    FloatWavFile::checkLength (options.outputFile, length, settings.sampleRate,
                               settings.numChannels);
    if ((double)length > secondsAnnounced * settings.sampleRate)
        out << prefix << "rendering " << FloatWavFile::describeLength (length, settings.sampleRate)
            << " of audio into " << options.outputFile.getFullPathName() << '\n';

    renderer.loadMappingFile (options.mappingFile);
    FloatWavFile output (options.outputFile, settings.sampleRate, settings.numChannels);
    renderer.render (events, [&] (const juce::AudioBuffer<float>& block) { output.write (block); });
    output.finish();
}
} // namespace

int RenderCommand::run (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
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
