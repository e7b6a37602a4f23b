#include "tools/RenderCommand.h"

#include "tools/FloatWavFile.h"
#include "tools/MidiFileEvents.h"
#include "tools/RenderOptions.h"

namespace quorlin
{
namespace
{
constexpr const char* prefix = "quorlin-render: ";

void render (const RenderOptions& options)
{
    for (const auto& input : {options.mappingFile, options.midiFile})
        if (options.outputFile == input)
            throw sampler2::RenderError (options.outputFile,
                                         "the output would overwrite an input file");

    const auto events = MidiFileEvents::read (options.midiFile);

    sampler2::Sampler sampler;
    sampler2::OfflineRenderer renderer (sampler, options.settings);
    renderer.loadMappingFile (options.mappingFile);

    FloatWavFile output (options.outputFile, options.settings.sampleRate,
                         options.settings.numChannels);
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
        render (options);
    }
    catch (const std::exception& e)
    {
        err << prefix << e.what() << '\n';
        return exitBadInput;
    }
    return exitSuccess;
}
} // namespace quorlin
