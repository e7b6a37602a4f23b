#include "platform/folders/PlatformFolders.h"

#include <cstdlib>
#include <optional>

namespace quorlin_platform
{
namespace
{
// Relative or empty values are ignored, as the XDG base directory rules ask.
std::optional<juce::File> absoluteFolderFromEnvironment (const char* name)
{
    const auto* value = std::getenv (name);
    if (value == nullptr)
        return std::nullopt;

    const auto path = juce::String::fromUTF8 (value);
    if (! juce::File::isAbsolutePath (path))
        return std::nullopt;

    return juce::File (path);
}
} // namespace

juce::File PlatformFolders::getUserDataFolder (const juce::String& company,
                                               const juce::String& product)
{
    // JUCE's user application data folder reads ~/.config/user-dirs.dirs but not the
    // environment, so $XDG_CONFIG_HOME is read here.
    const auto root = absoluteFolderFromEnvironment ("XDG_CONFIG_HOME")
                          .value_or (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                         .getChildFile (".config"));
    return root.getChildFile (company).getChildFile (product);
}

juce::File PlatformFolders::getSystemDataFolder (const juce::String& company,
                                                 const juce::String& product)
{
    if (auto moved = absoluteFolderFromEnvironment ("QUORLIN_SYSTEM_DATA_DIR"))
        return *moved;

    return juce::File ("/opt").getChildFile (company).getChildFile (product);
}
} // namespace quorlin_platform
