/*
 * Redirects two environment variables for the lifetime of one object. The constructor settles the
 * folder first, then set saves each old value before replacing it; the destructor puts them back.
 */
#include "tools/ScopedConfigHome.h"

#include "engine/render/RenderError.h"

#include <cstdlib>

namespace quorlin
{
ScopedConfigHome::ScopedConfigHome (const juce::File& namedFolder) : folder (namedFolder)
{
    if (folder == juce::File())
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("quorlin-render-home", "", false);
        const auto made = folder.createDirectory();
        if (made.failed())
            throw sampler2::RenderError (folder, "cannot make a configuration folder: " +
                                                     made.getErrorMessage());
        // Set only for a folder made here, so the destructor never deletes one the caller named.
        temporary = true;
    }
    set ("XDG_CONFIG_HOME", folder);
    set ("QUORLIN_SYSTEM_DATA_DIR", folder.getChildFile ("system"));
}

ScopedConfigHome::~ScopedConfigHome()
{
    // Undone in reverse order, so the oldest saved value would win if a name were set twice.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->value.has_value())
            setenv (it->name.c_str(), it->value->c_str(), 1);
        else
            unsetenv (it->name.c_str());
    }
    if (temporary)
        folder.deleteRecursively();
}

void ScopedConfigHome::set (const char* name, const juce::File& value)
{
    const auto* old = std::getenv (name);
    // Copied into a string because setenv may invalidate the pointer from getenv.
    saved.push_back ({name, old != nullptr ? std::optional<std::string> (old) : std::nullopt});
    setenv (name, value.getFullPathName().toRawUTF8(), 1);
}
} // namespace quorlin
