/*
 * Feeds the embedded assets and parameter declarations to a web processor, whose connection
 * fetches the page through assetServer.
 */
#include "app/TestPageProcessor.h"

#include "BinaryData.h"

namespace
{
juce::String parameterDeclarations()
{
    return juce::String::fromUTF8 (BinaryData::Parameters_yaml, BinaryData::Parameters_yamlSize);
}
} // namespace

// The two BinaryData functions let assetServer find a resource's bytes and its original file name.
TestPageProcessor::TestPageProcessor()
    : WebProcessor (std::make_unique<palvex::WebUIConnection> (assetServer),
                    parameterDeclarations(), palvex::ParameterLoader(),
                    BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      assetServer (BinaryData::getNamedResource, BinaryData::getNamedResourceOriginalFilename)
{
}

TestPageProcessor::~TestPageProcessor() = default;
