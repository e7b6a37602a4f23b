#pragma once

#include "engine/model/MappingState.h"
#include "platform/choc/Json.h"

#include "tests/support/TestAudioFiles.h"

#include <stdexcept>

// Real files for tests that load mappings: generated sounds and mapping files written by the
// engine's own writer.
namespace testing_support
{
/** A mono 16-bit sine of the given length at 44100 Hz. */
inline juce::File writeSine (const juce::File& file, double hz, double seconds = 1.0)
{
    constexpr double rate = 44100.0;
    AudioFileSpec spec;
    spec.numFrames = (int)(seconds * rate);
    spec.sample = sine (hz, rate, 0.5f);
    return writeAudioFile (file, spec);
}

/** The mapping's JSON, its sounds named relative to the file. */
inline juce::File writeMapping (const juce::File& file, const sampler2::MappingState& mapping)
{
    file.getParentDirectory().createDirectory();
    file.create(); // relative paths are written only beside an existing file
    MappingStateOptions options;
    options.mappingFile = file;
    if (! file.replaceWithText (choc::json::toString (mapping.getState (options))))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    return file;
}
} // namespace testing_support
