/*
 * Creates an empty temporary file beside a target and renames it over the target once the caller
 * has written it. The constructor tries up to 16 random names, replaceTarget can succeed only
 * once, and the destructor deletes a sibling that did not take the target's place.
 */
#include "library/converter/ReplacementFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace
{
std::filesystem::path pathOf (const juce::File& file)
{
    return std::filesystem::path (file.getFullPathName().toStdString());
}

// Exclusive creation: a name that exists already, even one made a moment ago, is never reused.
bool createNew (const juce::File& file)
{
    const auto descriptor =
        ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    ::close (descriptor);
    return true;
}
} // namespace

ReplacementFile::ReplacementFile (juce::File file) : target (std::move (file))
{
    juce::Random random;
    for (int attempt = 0; attempt < 16 && ! created; ++attempt)
    {
        sibling = target.getSiblingFile ("." + target.getFileName() + "." +
                                         juce::String::toHexString (random.nextInt()) + ".tmp");
        created = createNew (sibling);
    }
}

ReplacementFile::~ReplacementFile()
{
    if (created && ! replaced)
        sibling.deleteFile();
}

bool ReplacementFile::replaceTarget()
{
    if (! created || replaced)
        return false;
    std::error_code error;
    // Both names lie in one folder, so the rename replaces the target in one step: readers see the
    // old content or the new.
    std::filesystem::rename (pathOf (sibling), pathOf (target), error);
    replaced = ! error;
    return replaced;
}

bool ReplacementFile::canReplace (const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status (pathOf (file), error);
    // Tested before the error code, so a missing file counts as replaceable whatever error holds.
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    return ! error && std::filesystem::is_regular_file (status) &&
           ::access (file.getFullPathName().toRawUTF8(), W_OK) == 0;
}
