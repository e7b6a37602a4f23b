#include "tools/RenderCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    // The sampler's loaders and pool run timers, which need JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return quorlin::RenderCommand::run (args, std::cout, std::cerr);
}
