/*
 * Writes the demo content into the one folder given, resolved against the current folder. Any
 * other argument count, or an argument starting with a dash such as --help, prints the usage and
 * returns 2; an exception returns 1.
 */
#include "tools/DemoContent.h"

#include "engine/render/RenderError.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << "usage: quorlin-demo-content FOLDER\n"
                     "Writes generated piano tones, a mapping for them (demo.sm2) and a short\n"
                     "MIDI phrase (demo.mid) into the folder, for quorlin-render.\n";
        return 2;
    }
    try
    {
        quorlin::DemoContent::write (juce::File::getCurrentWorkingDirectory().getChildFile (
            juce::String::fromUTF8 (argv[1])));
    }
    catch (const std::exception& e)
    {
        std::cerr << "quorlin-demo-content: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
