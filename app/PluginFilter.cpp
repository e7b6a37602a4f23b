/*
 * Creates the instrument with JACK MIDI merged into its blocks; the caller owns it.
 */
#include "app/WithJackMidiInput.h"
#include "instrument/QuorlinProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WithJackMidiInput<QuorlinProcessor>();
}
