#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace quorlin
{
/** Points the instrument's per-user folder ($XDG_CONFIG_HOME) and its machine-wide folder
    ($QUORLIN_SYSTEM_DATA_DIR, the "system" folder inside) at one folder while it lives, so an
    instrument built meanwhile never reads the user's saved settings or samples folder. With
    no folder named it makes a fresh temporary one and removes it at the end. The variables'
    earlier values come back when it goes. Build no instrument around it on another thread. */
class ScopedConfigHome
{
  public:
    /** Throws RenderError when the temporary folder cannot be made. */
    explicit ScopedConfigHome (const juce::File& folder = {});
    ~ScopedConfigHome();

    const juce::File& getFolder() const noexcept { return folder; }

  private:
    struct SavedVariable
    {
        std::string name;
        std::optional<std::string> value;
    };

    void set (const char* name, const juce::File& value);

    juce::File folder;
    bool temporary = false;
    std::vector<SavedVariable> saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedConfigHome)
};
} // namespace quorlin
