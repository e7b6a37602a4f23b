/*
 * Hands the bus layouts to JUCE and answers for name, editor and supported layouts; an unsuitable
 * main output is refused, while the input side is not looked at.
 */
#include "framework/core/ProcessorBase.h"

ProcessorBase::ProcessorBase (const BusesProperties& ioLayouts) : juce::AudioProcessor (ioLayouts)
{
}

const juce::String ProcessorBase::getName() const { return "myplugin"; }

juce::AudioProcessorEditor* ProcessorBase::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool ProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (isMidiEffect())
        return true;

    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}
