#pragma once

#include <memory>

namespace sampler2
{
class SoundData;

/** One queued preload. Weak, so a queued job never keeps its data alive, and data that nobody
    holds any more by its turn costs no file access. */
struct SoundDataLoadJob
{
    std::weak_ptr<SoundData> data;
};
} // namespace sampler2
