/*
 * Numbers jobs from one atomic counter, so threads making jobs at once draw different numbers.
 */
#include "engine/loading/MappingLoadJob.h"

#include <atomic>

namespace sampler2
{
namespace
{
std::atomic<std::uint64_t> jobsMade{0};
} // namespace

MappingLoadJob::MappingLoadJob() : MappingLoadJob ({}, MappingState(), false, false)
{
    // The delegated constructor has already drawn a number; dropping it leaves a gap, but later
    // jobs still count higher.
    sequence = 0;
}

MappingLoadJob::MappingLoadJob (std::string jobName, MappingState mappingState, bool stopVoices,
                                bool prepare)
    : state (std::move (mappingState)), name (std::move (jobName)), stopVoicesOnLoad (stopVoices),
      prepareNow (prepare), timeStamp (juce::Time::getMillisecondCounter()), sequence (++jobsMade)
{
}
} // namespace sampler2
