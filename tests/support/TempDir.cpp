/*
 * Gives a test its own folder and, through TempHome, an environment that points into it.
 * TempHome's destructor body restores the variables before its TempDir member goes, so they stop
 * naming the folder before it is deleted.
 */
#include "TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace testing_support
{
TempDir::TempDir()
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("quorlin-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // mkdtemp replaces the six X in place, so afterwards pattern holds the name of the folder it
    // made.
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder");
    folder = juce::File (pattern);
}

TempDir::~TempDir() { folder.deleteRecursively(); }

TempHome::TempHome()
{
    set ("HOME", getHome().getFullPathName());
    set ("XDG_CONFIG_HOME", getConfigHome().getFullPathName());
    set ("QUORLIN_SYSTEM_DATA_DIR", getSystemDataFolder().getFullPathName());
}

TempHome::~TempHome()
{
    // Undone last to first, so a variable set twice would end with its earliest value.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->wasSet)
            ::setenv (it->name.c_str(), it->value.c_str(), 1);
        else
            ::unsetenv (it->name.c_str());
    }
}

void TempHome::set (const char* name, const juce::String& value)
{
    SavedVariable previous { name, false, {} };
    if (const auto* current = std::getenv (name))
    {
        previous.wasSet = true;
        previous.value = current;
    }
    saved.push_back (previous);
    ::setenv (name, value.toRawUTF8(), 1);
}
} // namespace testing_support
