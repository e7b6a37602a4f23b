#include "engine/SoundInfo.h"

#include <algorithm>
#include <cstdint>

namespace sampler2
{
SoundInfo SoundInfo::validate (SoundInfo info) noexcept
{
    if (info.sourceEndSample <= 0 || info.sourceStartSample < 0)
        return info;

    // 64-bit so that start + crossfade cannot overflow; every result fits back into 32 bits.
    using Wide = std::int64_t;
    const Wide sourceStart = info.sourceStartSample;
    const Wide sourceEnd = info.sourceEndSample;

    // The source end is never raised to fit the crossfade: that would run past the end of the
    // file. A sound shorter than its crossfade gets a shorter crossfade instead.
    const Wide crossfade =
        std::max<Wide> (0, std::min<Wide> (info.loopCrossfadeSamples, sourceEnd - sourceStart));

    const Wide playbackStart = std::max<Wide> (info.playbackStartSample, sourceStart);
    const Wide playbackEnd =
        std::min (std::max<Wide> (info.playbackEndSample, playbackStart + crossfade), sourceEnd);
    const Wide offset =
        std::max<Wide> (0, std::min<Wide> (info.playbackOffset, playbackEnd - playbackStart));

    const Wide loopStartIn =
        info.loopStartSample > playbackEnd ? playbackStart : (Wide)info.loopStartSample;
    const Wide loopEndIn =
        info.loopEndSample < playbackStart ? playbackEnd : (Wide)info.loopEndSample;
    const Wide loopEnd = std::min (loopEndIn, playbackEnd);
    const Wide loopStart = std::min (std::max (loopStartIn, playbackStart), loopEnd - 1);
    const Wide loopCrossfade =
        std::max<Wide> (0, std::min<Wide> (crossfade, (loopEnd - loopStart) / 2 - 1));

    info.playbackStartSample = (int)playbackStart;
    info.playbackEndSample = (int)playbackEnd;
    info.playbackOffset = (int)offset;
    info.loopStartSample = (int)loopStart;
    info.loopEndSample = (int)loopEnd;
    info.loopCrossfadeSamples = (int)loopCrossfade;
    return info;
}
} // namespace sampler2
