#pragma once

#include "engine/Sampler.h"
#include "engine/SoundDataPool.h"
#include "engine/SoundPoint.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

namespace loading_test
{
using namespace sampler2;

/** One sound point playing the given file, its ends left to be completed from the file. */
inline SoundPoint pointFor (const juce::File& file, int soundID, int midiNote = 60)
{
    SoundInfo info;
    info.sourceFile = file;
    SoundPoint point;
    point.soundInfo = info;
    point.soundID = soundID;
    point.pointMidiNote = midiNote;
    return point;
}
} // namespace loading_test
