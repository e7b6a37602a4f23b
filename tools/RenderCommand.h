#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace quorlin
{
/** The quorlin-render command, callable in-process. */
class RenderCommand
{
  public:
    static constexpr int exitSuccess = 0;
    static constexpr int exitBadInput = 1; // a file cannot be read, used or written
    static constexpr int exitUsage = 2;

    /** The arguments after the program's name. Errors are one line on err, naming the file
        and the reason; a usage error adds the usage. JUCE must be initialised. */
    static int run (const juce::StringArray& args, std::ostream& out, std::ostream& err);
};
} // namespace quorlin
