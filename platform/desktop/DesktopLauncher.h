#pragma once

#include <juce_core/juce_core.h>

namespace quorlin_platform
{
/** Hands web addresses and files to the desktop's default applications through "xdg-open".

    The program is started with an argument list, never through a shell, so nothing in an
    address or a file name is read as a command. Without "xdg-open" on PATH nothing starts
    and one line goes to stderr. Message thread only. */
struct DesktopLauncher
{
    /** Whether the text is an http or https address with a host and no control characters
        or spaces, the only kind openURL hands on. */
    static bool isOpenableURL (const juce::String& address);

    /** Opens the address in the default browser. Returns whether "xdg-open" was started;
        an address that isOpenableURL refuses starts nothing and gives a line on stderr. */
    static bool openURL (const juce::String& address);

    /** Shows the item in the file manager: a folder is opened, a file by opening the folder
        it lies in. Returns whether "xdg-open" was started; nothing starts for an item that
        does not exist. */
    static bool revealFile (const juce::File& file);

    /** The "xdg-open" that PATH finds, or a default File when there is none. */
    static juce::File findOpener();
};
} // namespace quorlin_platform
