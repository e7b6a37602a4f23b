#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
/** A fresh folder under the system's temporary folder, removed with everything in it when
    the object goes. */
class TempDir
{
public:
    TempDir();
    ~TempDir();

    const juce::File& getFile() const noexcept { return folder; }
    juce::File operator/ (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempDir)
};

/** Points HOME, XDG_CONFIG_HOME and the machine-wide data folder into a temporary folder for
    as long as it lives, so tests never touch the real home. The previous values come back
    when it goes. */
class TempHome
{
public:
    TempHome();
    ~TempHome();

    juce::File getHome() const { return dir.getFile(); }
    juce::File getConfigHome() const { return dir / ".config"; }
    juce::File getSystemDataFolder() const { return dir / "system"; }

private:
    struct SavedVariable
    {
        std::string name;
        bool wasSet = false;
        std::string value;
    };

    TempDir dir;
    std::vector<SavedVariable> saved;

    void set (const char* name, const juce::String& value);

    JUCE_DECLARE_NON_COPYABLE (TempHome)
};
} // namespace testing_support
