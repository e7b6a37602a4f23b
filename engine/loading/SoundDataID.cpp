/*
 * Builds the pool's key from a sound point and defines its equality and hash, which must agree for
 * the unordered map to find an entry.
 */
#include "engine/loading/SoundDataID.h"

#include "engine/model/SoundPoint.h"

#include <cmath>
#include <functional>

namespace sampler2
{
// The point must have its soundInfo set, as it is dereferenced unchecked.
SoundDataID SoundDataID::fromSoundPoint (const SoundPoint& point)
{
    const auto& info = *point.soundInfo;
    SoundDataID id;
    id.soundID = point.soundID;
    id.path = info.sourceFile.getFullPathName().toStdString();
    id.playbackStartSample = info.playbackStartSample;
    id.startOffsetTimeSeconds = info.startOffsetTimeSeconds;
    id.reverse = info.reverse;
    id.loopMode = info.loopMode;
    return id;
}

bool SoundDataID::operator== (const SoundDataID& other) const noexcept
{
    return soundID == other.soundID && playbackStartSample == other.playbackStartSample &&
           reverse == other.reverse && loopMode == other.loopMode &&
           std::abs (startOffsetTimeSeconds - other.startOffsetTimeSeconds) < 1.0e-5f &&
           path == other.path;
}

// The start offset must stay out of the hash: 0.1 and 0.100005 compare equal, but would hash
// differently and land in different buckets.
std::size_t SoundDataID::Hash::operator() (const SoundDataID& id) const noexcept
{
    auto seed = std::hash<std::string>{}(id.path);
    const auto combine = [&seed] (std::size_t value)
    { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    combine (std::hash<int>{}(id.soundID));
    combine (std::hash<int>{}(id.playbackStartSample));
    return seed;
}
} // namespace sampler2
