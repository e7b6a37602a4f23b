/*
 * Hands the mapping's state to the base constructor, which stamps and numbers the job, then keeps
 * its own copy of the mapping.
 */
#include "engine/loading/FileBackedMappingLoadJob.h"

namespace sampler2
{
FileBackedMappingLoadJob::FileBackedMappingLoadJob (std::string jobName,
                                                    const FileBackedMapping& fileMapping,
                                                    bool stopVoices, bool prepare)
    : MappingLoadJob (std::move (jobName), *fileMapping.state, stopVoices, prepare),
      mapping (fileMapping)
{
}
} // namespace sampler2
