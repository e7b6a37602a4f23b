#pragma once

#include <cstddef>
#include <string>

namespace sampler2
{
struct SoundPoint;

/** The key of a sound's data in the pool: the sound point's id and the parts of its
    description that decide what its preload holds. */
struct SoundDataID
{
    int soundID = 0;
    std::string path; // the source file's full path, UTF-8
    int playbackStartSample = 0;
    float startOffsetTimeSeconds = 0.0f;
    bool reverse = false;
    int loopMode = 0;

    static SoundDataID fromSoundPoint (const SoundPoint& point);

    /** Start offsets within 1e-5 s count as equal; paths compare byte for byte. */
    bool operator== (const SoundDataID& other) const noexcept;

    /** The path's hash with soundID and playbackStartSample; the other fields take part in
        equality only. */
    struct Hash
    {
        std::size_t operator() (const SoundDataID& id) const noexcept;
    };
};
} // namespace sampler2
