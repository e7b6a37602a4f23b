/*
 * Creates a temporary file or folder by trying random names until the creating system call itself
 * succeeds. Whether a name is taken is left to that call, so nothing can slip in between a check
 * and the creation.
 */
#include "FreshTempPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fresh_temp_paths
{
namespace
{
constexpr int maxAttempts = 100;

template <typename Create> juce::File createUnique (const juce::String& suffix, Create create)
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        // As juce::File::createTempFile names them, but its system-wide Random is not for
        // several threads at once.
        thread_local juce::Random random;
        const auto candidate =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("temp_" + juce::String::toHexString (random.nextInt()))
                .withFileExtension (suffix);
        if (create (candidate.getFullPathName().toRawUTF8()))
            return candidate;
        // Only a taken name is worth another try; a missing folder or a lack of permission would
        // stop the next name too. A create function must therefore return with errno as its failed
        // call set it.
        if (errno != EEXIST)
            break;
    }
    return {};
}
} // namespace

juce::File createFile (const juce::String& suffix)
{
    return createUnique (suffix,
                         [] (const char* path)
                         {
                             // With O_EXCL an existing name fails with EEXIST, even when it is a
                             // dangling link.
                             const auto fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                                     S_IRUSR | S_IWUSR);
                             if (fd < 0)
                                 return false;
                             ::close (fd);
                             return true;
                         });
}

juce::File createFolder (const juce::String& suffix)
{
    return createUnique (suffix, [] (const char* path) { return ::mkdir (path, S_IRWXU) == 0; });
}
} // namespace fresh_temp_paths
