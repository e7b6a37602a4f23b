/*
 * Asks std::filesystem for the last write time and gives it as Unix milliseconds, with each
 * failure turned into an empty result.
 */
#include "engine/model/FileModificationTime.h"

#include <chrono>
#include <filesystem>

namespace sampler2
{
std::optional<juce::int64> getModificationTimeMs (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return std::nullopt;
    // With an error_code, last_write_time reports a missing file here instead of throwing.
    std::error_code error;
    const auto written =
        std::filesystem::last_write_time (file.getFullPathName().toStdString(), error);
    if (error)
        return std::nullopt;
    // file_clock may count from another epoch than the system clock, so the time is converted
    // before it is counted.
    const auto sinceEpoch = std::chrono::file_clock::to_sys (written).time_since_epoch();
    return (juce::int64)std::chrono::duration_cast<std::chrono::milliseconds> (sinceEpoch).count();
}
} // namespace sampler2
