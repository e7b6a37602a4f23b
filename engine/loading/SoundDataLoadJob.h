#pragma once

#include <memory>
#include <optional>

namespace sampler2
{
class SoundData;

/** One queued preload. Weak, so a queued job never keeps its data alive, and data that nobody
    holds any more by its turn costs no file access. */
struct SoundDataLoadJob
{
    std::weak_ptr<SoundData> data;
    /** The repitch the preload covers: the job's that queued it, or, when empty, the
        sampler's at the time of the load. */
    std::optional<float> maxRepitch;
};
} // namespace sampler2
