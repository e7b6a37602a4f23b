/*
 * Checks which addresses the launcher regards as openable, with a table of addresses and expected
 * answers, and that revealing a file which isn't there reports false.
 */
#include "platform/desktop/DesktopLauncher.h"

#include <gtest/gtest.h>

using quorlin_platform::DesktopLauncher;

TEST (DesktopLauncher, OpensOnlyHttpAddressesWithAHostAndNoControlCharacters)
{
    const std::pair<const char*, bool> addresses[] = {
        {"https://example.com", true},
        {"http://example.com:8080/path?q=1#top", true},
        {"HTTPS://Example.com/", true},
        {"https://user@example.com/", true},
        {"https://[::1]:8000/", true},
        {"https://example.com/$(touch${IFS}pwned)", true}, // harmless in an argument list
        {"https://", false},
        {"https:///path", false},
        {"https://:80/", false},
        {"ftp://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@example.com", false},
        {"-https://example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\t", false},
        {"https://example.com/\x7f", false},
        {"", false},
    };
    for (const auto& [address, openable] : addresses)
        EXPECT_EQ (DesktopLauncher::isOpenableURL (juce::String::fromUTF8 (address)), openable)
            << address;

    // C1 control characters count as control characters too.
    EXPECT_FALSE (DesktopLauncher::isOpenableURL ("https://example.com/" +
                                                  juce::String::charToString (0x85)));
}

TEST (DesktopLauncher, RevealsNothingThatDoesNotExist)
{
    // Empty braces make a juce::File without a path, which must be refused like an absent one.
    EXPECT_FALSE (DesktopLauncher::revealFile ({}));
    EXPECT_FALSE (DesktopLauncher::revealFile (juce::File ("/no/such/folder/anywhere")));
}
