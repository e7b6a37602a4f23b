#pragma once

#include "framework/core/Preset.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** A preset together with the file it was read from or saved to, in a category folder of
    the presets folder. A plain value, copied wherever presets are listed. */
class FileBackedPreset
{
  public:
    /** Reads one preset file. A missing, unreadable or empty file, or one that is not a
        regular file (a FIFO would block), gives nothing; text that is not JSON throws
        choc::json::ParseError, a malformed preset choc::value::Error. With a processor, it
        decides whether the preset is available. */
    static std::optional<FileBackedPreset> createFromFile (const juce::File& file,
                                                           palvex::Processor* processor);

    /** Writes preset into the category folder as "<name>.pvpreset", replacing a file of that
        name, then rescans the presets. Throws std::invalid_argument for a category or name
        that is not one path component, and std::runtime_error when the folder or the file
        cannot be written: a preset of that name then stays as it was, and no temporary file
        is left. */
    static FileBackedPreset save (Preset preset, const std::string& category);

    /** The file's path relative to the presets folder, climbing with "../" from outside it. */
    juce::String getPresetRelativePath() const;

    /** The preset's page form followed by "path" (getPresetRelativePath) and "favorite". */
    choc::value::Value getUIState() const;

    Preset preset;
    juce::File file;
};
