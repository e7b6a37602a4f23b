/*
 * Reads and replaces files through POSIX calls, so that each step can be checked on its own.
 * Reading opens first and then asks the open descriptor what it is, and readText decodes what
 * readBytes returns. Replacing runs in a fixed order: create a temporary file beside the target,
 * write, flush, close, rename. Until the rename, the target is untouched. Reads report failure as
 * an empty optional, replace by throwing.
 */
#include "framework/core/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace
{
// Short, so a target whose name nearly fills the file-name limit still has room beside it,
// and hidden, with no extension a folder scan looks for.
constexpr const char* temporaryPrefix = ".saving-";
constexpr int temporaryNameLetters = 8;
// Bounds the retries when a temporary name is already taken; the 64th collision is reported as an
// error.
constexpr int maxNameAttempts = 64;
constexpr size_t readChunkBytes = 16384;

juce::String temporaryName (juce::Random& random)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    juce::String name (temporaryPrefix);
    // sizeof counts the terminating NUL of letters, so one is taken off: indices run from 0 to 35.
    for (int i = 0; i < temporaryNameLetters; ++i)
        name += juce::String::charToString (
            (juce::juce_wchar)letters[random.nextInt ((int)sizeof (letters) - 1)]);
    return name;
}

// The error is passed in rather than read from errno here, because building the message or
// cleaning up first could change errno.
[[noreturn]] void fail (const juce::File& target, const char* step, int error)
{
    throw std::runtime_error ("Cannot save \"" + target.getFullPathName().toStdString() +
                              "\": " + step + " (" + std::strerror (error) + ")");
}
} // namespace

bool RegularFile::isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::optional<juce::MemoryBlock> RegularFile::readBytes (const juce::File& file)
{
    // Opening a FIFO without O_NONBLOCK waits for a writer; fstat then tells what was opened,
    // whatever took the name since the folder was listed.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    struct stat info;
    // The check is made on the descriptor, so a file swapped in under the same name cannot slip
    // between check and read.
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    juce::MemoryOutputStream bytes;
    char chunk[readChunkBytes];
    while (ok)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // Zero is the end of the file and a success; a negative count discards what was read,
            // so no caller gets a partial file.
            ok = got == 0;
            break;
        }
        ok = bytes.write (chunk, (size_t)got);
    }
    ::close (fd);
    if (! ok)
        return std::nullopt;
    return bytes.getMemoryBlock();
}

std::optional<juce::String> RegularFile::readText (const juce::File& file)
{
    const auto bytes = readBytes (file);
    if (! bytes)
        return std::nullopt;

    // The same decoding as juce::File::loadFileAsString: UTF-8 unless a byte-order mark says
    // otherwise.
    juce::MemoryInputStream text (*bytes, false);
    // The stream borrows the memory of bytes instead of copying it, so bytes must live until the
    // text is built.
    return text.readEntireStreamAsString();
}

void RegularFile::replace (const juce::File& target, const std::string& bytes)
{
    const auto folder = target.getParentDirectory();
    juce::Random random;
    juce::File temporary;
    int fd = -1;
    for (int attempt = 1; fd < 0; ++attempt)
    {
        temporary = folder.getChildFile (temporaryName (random));
        fd = ::open (temporary.getFullPathName().toRawUTF8(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // With O_EXCL a name in use gives EEXIST and another is tried; any other error would only
        // repeat, so it fails at once.
        if (fd < 0 && (errno != EEXIST || attempt == maxNameAttempts))
            fail (target, "cannot create a file beside it", errno);
    }

    // Must be called only while the temporary file still has its own name; it never returns, since
    // fail throws.
    const auto removeAndFail = [&] (const char* step, int error)
    {
        if (fd >= 0)
            ::close (fd);
        ::unlink (temporary.getFullPathName().toRawUTF8());
        fail (target, step, error);
    };

    for (size_t written = 0; written < bytes.size();)
    {
        // write may take only part: if 4096 of 10000 bytes go out, the next round starts at offset
        // 4096 with 5904 left.
        const auto count = ::write (fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            removeAndFail ("writing failed", errno);
        // A zero count sets no errno, and retrying it could loop forever, so it is reported as a
        // full disk.
        if (count == 0)
            removeAndFail ("writing failed", ENOSPC);
        written += (size_t)count;
    }

    if (::fsync (fd) != 0)
        removeAndFail ("flushing to disk failed", errno);

    // After fsync the data is on disk; an interrupted close has still closed it on Linux.
    const int closed = ::close (fd);
    const int closeError = errno;
    // Marks the descriptor as gone, so removeAndFail does not close a number another thread may
    // have been given since.
    fd = -1;
    if (closed != 0 && closeError != EINTR)
        removeAndFail ("closing failed", closeError);

    // Both names are in one folder, so the rename replaces the target in one step: readers see the
    // old contents or the new.
    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) !=
        0)
        removeAndFail ("cannot move the written file into place", errno);
}

bool RegularFile::isTemporaryName (const juce::String& fileName)
{
    return fileName.startsWith (temporaryPrefix);
}
