#include "app/StandaloneProcessor.h"
#include "app/WithJackMidiInput.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WithJackMidiInput<StandaloneProcessor>();
}
