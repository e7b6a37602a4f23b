/*
 * Hands web addresses and folders to the desktop's opener program, found on PATH. openURL accepts
 * only http and https addresses with a host, and revealFile only paths that exist; both then go
 * through startOpener, which looks up the program and launches it. The launched processes are held
 * in one shared, mutex-guarded list so they can be reaped later. A true result means the opener
 * started, not that it managed to open anything.
 */
#include "platform/desktop/DesktopLauncher.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace quorlin_platform
{
namespace
{
constexpr const char* openerName = "xdg-open";

/** Started openers, kept until they have ended so that each one is reaped rather than left
    as a zombie (isRunning waits for an ended child without blocking). Released when JUCE
    shuts down; an opener still running then is left to itself. */
class StartedOpeners : private juce::DeletedAtShutdown
{
  public:
    ~StartedOpeners() override { clearSingletonInstance(); }

    bool start (const juce::StringArray& arguments)
    {
        // Held for the whole call, because both the cleanup and the append change the shared list.
        const std::scoped_lock lock (mutex);
        // Ended openers are collected only here, so one stays in the list until the next start.
        dropEnded();

        auto process = std::make_unique<juce::ChildProcess>();
        // The flags value 0 asks for no output pipes, as nothing here reads the opener's output.
        if (! process->start (arguments, 0))
            return false;

        processes.push_back (std::move (process));
        return true;
    }

    JUCE_DECLARE_SINGLETON (StartedOpeners, false)

  private:
    void dropEnded()
    {
        processes.erase (std::remove_if (processes.begin(), processes.end(),
                                         [] (const auto& p) { return ! p->isRunning(); }),
                         processes.end());
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<juce::ChildProcess>> processes;
};

JUCE_IMPLEMENT_SINGLETON (StartedOpeners)

bool startOpener (const juce::String& argument)
{
    const auto opener = DesktopLauncher::findOpener();
    if (opener == juce::File())
    {
        std::cerr << "Cannot open \"" << argument << "\": there is no " << openerName << " on PATH"
                  << std::endl;
        return false;
    }

    // The arguments are passed as a list without a shell, so spaces or special characters in a
    // path or address reach the opener unchanged.
    if (! StartedOpeners::getInstance()->start ({opener.getFullPathName(), argument}))
    {
        std::cerr << "Cannot open \"" << argument << "\": " << opener.getFullPathName()
                  << " did not start" << std::endl;
        return false;
    }
    return true;
}

bool hasSchemeAndHost (const juce::String& address, const juce::String& scheme)
{
    const auto prefix = scheme + "://";
    if (! address.startsWithIgnoreCase (prefix))
        return false;

    // The authority runs to the first "/", "?" or "#"; a user part ends at its last "@".
    const auto rest = address.substring (prefix.length());
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    const auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);
    return hostAndPort.isNotEmpty() && ! hostAndPort.startsWithChar (':');
}
} // namespace

bool DesktopLauncher::isOpenableURL (const juce::String& address)
{
    // Refuses spaces and control characters, including those from 0x80 to 0x9f. Characters from
    // 0xa0 up pass, so addresses may contain non-ASCII letters.
    for (const auto c : address)
        if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            return false;

    return hasSchemeAndHost (address, "http") || hasSchemeAndHost (address, "https");
}

bool DesktopLauncher::openURL (const juce::String& address)
{
    if (! isOpenableURL (address))
    {
        // Line breaks become spaces so that a refused address cannot split the message over
        // several lines.
        std::cerr << "Not opening \"" << address.replaceCharacters ("\r\n", "  ")
                  << "\": only http and https addresses are opened" << std::endl;
        return false;
    }
    return startOpener (address);
}

bool DesktopLauncher::revealFile (const juce::File& file)
{
    if (file == juce::File() || ! file.exists())
        return false;

    // A folder is opened itself; for a file, its parent folder is opened and the file is not
    // selected.
    return startOpener (file.isDirectory() ? file.getFullPathName()
                                           : file.getParentDirectory().getFullPathName());
}

juce::File DesktopLauncher::findOpener()
{
    const auto* path = std::getenv ("PATH");
    if (path == nullptr)
        return {};

    // Folders are tried in PATH order and the first match wins. The search is repeated on each
    // call, so nothing is cached.
    for (const auto& folder :
         juce::StringArray::fromTokens (juce::String::fromUTF8 (path), ":", ""))
    {
        // Skips empty and relative entries, which would depend on the current directory.
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (openerName);
        if (candidate.existsAsFile() && candidate.hasReadAccess() &&
            ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}
} // namespace quorlin_platform
