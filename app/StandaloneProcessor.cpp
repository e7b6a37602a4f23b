/*
 * Sets up a web processor from the page and parameter declarations embedded in the binary.
 */
#include "app/StandaloneProcessor.h"

#include "BinaryData.h"

namespace
{
juce::String parameterDeclarations()
{
    // The explicit size bounds the decoding to the embedded file's bytes.
    return juce::String::fromUTF8 (BinaryData::Parameters_yaml, BinaryData::Parameters_yamlSize);
}
} // namespace

// One stereo output bus, enabled from the start, and no input bus is declared.
StandaloneProcessor::StandaloneProcessor()
    : WebProcessor (std::make_unique<palvex::WebUIConnection> (assetServer),
                    parameterDeclarations(), palvex::ParameterLoader(),
                    BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      assetServer (BinaryData::getNamedResource, BinaryData::getNamedResourceOriginalFilename)
{
}

StandaloneProcessor::~StandaloneProcessor() = default;
