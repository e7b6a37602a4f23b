#pragma once

#include "engine/model/FileBackedMapping.h"
#include "engine/loading/MappingLoadJob.h"

namespace sampler2
{
/** A load job for a mapping file: the job plays a copy of the mapping's state, and the mapping
    says which file, JSON and modification time it came from. */
struct FileBackedMappingLoadJob : MappingLoadJob
{
    FileBackedMappingLoadJob (std::string name, const FileBackedMapping& mapping,
                              bool stopVoicesOnLoad, bool prepareNow);

    FileBackedMapping mapping;
};
} // namespace sampler2
