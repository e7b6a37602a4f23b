#pragma once

#include "engine/model/FileBackedMapping.h"

#include <optional>

namespace mappingFiles
{
/** Reads a mapping file as sampler2::FileBackedMapping::fromFile does, with the same results
    and errors: empty when it is not a regular file, cannot be read, holds no text before its
    first zero byte or is not JSON (the parse error on stderr); a structural fault throws
    choc::value::Error. The file is read in one piece: fromFile reads it a byte per system
    call, which a pass over thousands of files cannot afford. */
std::optional<sampler2::FileBackedMapping> read (const juce::File& file);
} // namespace mappingFiles
