#include "app/TestPageProcessor.h"
#include "app/WithJackMidiInput.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WithJackMidiInput<TestPageProcessor>();
}
