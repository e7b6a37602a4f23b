/*
 * Equality and hash of a range both rest on the full path text and the two ends, so equal keys
 * hash alike.
 */
#include "instrument/FileCacheKey.h"

#include <cstdint>

bool FileCacheKey::operator== (const FileCacheKey& other) const noexcept
{
    return startSample == other.startSample && endSample == other.endSample &&
           file.getFullPathName() == other.file.getFullPathName();
}

std::size_t FileCacheKey::Hash::operator() (const FileCacheKey& key) const noexcept
{
    // The ends enter as 32-bit values sign-extended: the page never sends wider ones.
    const auto start = (std::uint64_t) (std::int64_t) (std::int32_t)key.startSample;
    const auto end = (std::uint64_t) (std::int64_t) (std::int32_t)key.endSample;
    // The different shifts keep equal ends from cancelling out: 3 and 3 enter as 6 ^ 12 = 10.
    return (std::size_t) ((std::uint64_t)key.file.getFullPathName().hashCode64() ^ (start << 1) ^
                          (end << 2));
}
