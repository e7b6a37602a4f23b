#pragma once

#include <juce_core/juce_core.h>

namespace quorlin_platform
{
/** Where this platform keeps application data. Neither function creates anything. */
struct PlatformFolders
{
    /** The per-user folder of one product: $XDG_CONFIG_HOME/company/product, or
        ~/.config/company/product when that variable is unset, empty or not absolute. */
    static juce::File getUserDataFolder (const juce::String& company, const juce::String& product);

    /** The machine-wide folder of one product: /opt/company/product, or the folder named by
        QUORLIN_SYSTEM_DATA_DIR when that variable holds an absolute path. */
    static juce::File getSystemDataFolder (const juce::String& company,
                                           const juce::String& product);
};
} // namespace quorlin_platform
