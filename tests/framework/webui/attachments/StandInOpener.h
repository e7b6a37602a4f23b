#pragma once

#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace attachment_tests
{
/** An "xdg-open" first on PATH for as long as it lives, which records the arguments of every
    run instead of opening anything (its script never evaluates them). PATH comes back as it was
   when it goes; with withOpener false, PATH holds only a folder without one. */
class StandInOpener
{
  public:
    explicit StandInOpener (bool withOpener = true)
    {
        if (const auto* path = std::getenv ("PATH"))
            oldPath = path;

        const auto bin = dir / "bin";
        bin.createDirectory();
        runsFolder().createDirectory();
        if (withOpener)
        {
            // Each run writes its argument count, then each argument on a line of its own,
            // into a file of its own, renamed once complete.
            const auto runs = runsFolder().getFullPathName();
            const auto script = bin.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\nt=$(mktemp '" + runs +
                                        "/part.XXXXXX')\n"
                                        "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do "
                                        "printf '%s\\n' \"$a\"; done; } > \"$t\"\n"
                                        "mv \"$t\" \"$t.run\"\n",
                                    false, false, "\n");
            script.setExecutePermission (true);
            ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        }
        else
        {
            ::setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
        }
    }

    ~StandInOpener() { ::setenv ("PATH", oldPath.toRawUTF8(), 1); }

    /** Every run so far, each as its list of arguments, in no particular order. */
    std::vector<std::vector<std::string>> getRuns() const
    {
        std::vector<std::vector<std::string>> runs;
        for (const auto& file : runsFolder().findChildFiles (juce::File::findFiles, false, "*.run"))
        {
            juce::StringArray lines;
            lines.addTokens (file.loadFileAsString(), "\n", "");
            std::vector<std::string> arguments;
            for (int i = 1; i <= lines[0].getIntValue() && i < lines.size(); ++i)
                arguments.push_back (lines[i].toStdString());
            runs.push_back (arguments);
        }
        return runs;
    }

    /** Waits until at least count runs have been recorded. */
    bool waitForRuns (size_t count, int timeoutMs = 5000) const
    {
        return testing_support::pumpMessagesUntil ([&] { return getRuns().size() >= count; },
                                                   timeoutMs);
    }

  private:
    juce::File runsFolder() const { return dir / "runs"; }

    testing_support::TempDir dir;
    juce::String oldPath;
};
} // namespace attachment_tests
