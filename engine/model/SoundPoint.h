#pragma once

#include "engine/model/SoundInfo.h"
#include "platform/persistent/box.h"

#include <memory>

namespace sampler2
{
class SoundData;

/** One recorded sound placed at a MIDI note and a velocity. An immutable value: copying it
    costs two reference counts, and to change a field is to build a new point. */
struct SoundPoint
{
    immer::box<SoundInfo> soundInfo;
    int pointMidiNote = 60;     // 0 to 127 after validation
    float pointVelocity = 0.5f; // 0 to 1 after validation
    float playbackLevelDb = 0.0f;
    bool shouldRepitch = true;
    float detuneCents = 0.0f;
    float velocityThreshold = 0.0f;
    std::shared_ptr<SoundData> soundData; // empty until the mapping is prepared
    int soundID = 0;

    bool operator== (const SoundPoint&) const = default;

    /** Clamps note and velocity, validates the sound, and with sound data whose file is open
        completes an unknown source or playback end from the file's length and hands the result
        to the sound data. */
    static SoundPoint validate (SoundPoint point);

    /** Reads a "SoundPoint" object (without sound data) and validates it. Throws
        choc::value::Error when it or its "soundInfo" is not an object. */
    static SoundPoint fromState (const choc::value::ValueView& state,
                                 const juce::File& mappingFile);

    choc::value::Value getState (const MappingStateOptions& options) const;
};
} // namespace sampler2
