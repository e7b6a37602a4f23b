#include "engine/loading/MappingLoadJob.h"

namespace sampler2
{
MappingLoadJob::MappingLoadJob() : MappingLoadJob ({}, MappingState(), false, false) {}

MappingLoadJob::MappingLoadJob (std::string jobName, MappingState mappingState, bool stopVoices,
                                bool prepare)
    : state (std::move (mappingState)), name (std::move (jobName)), stopVoicesOnLoad (stopVoices),
      prepareNow (prepare), timeStamp (juce::Time::getMillisecondCounter())
{
}
} // namespace sampler2
