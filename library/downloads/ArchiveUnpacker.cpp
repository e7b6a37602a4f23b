/*
 * Unpacks a zip archive in two stages: entries are first written into a fresh folder under the
 * system's temporary folder, then the resulting regular files are moved, without their folders,
 * next to the archive. The total size is checked against free space before anything is written,
 * and the archive is deleted between the two stages. Written paths are collected in writtenFiles,
 * which drives the move. Once the extraction folder exists, the ways out of unpack() pass through
 * finish(), which removes it with whatever is still inside.
 */
#include "ArchiveUnpacker.h"

#include "FreshTempPaths.h"

#include <algorithm>
#include <sys/stat.h>

namespace
{
// A folder of Finder metadata that Macs put into archives, and a bare root entry.
bool isSkippedName (const juce::String& name)
{
    // The slash in the prefix matters: "__MACOSX/a" is skipped, while a folder called "__MACOSX2"
    // is unpacked. Names must arrive with backslashes already turned into slashes.
    return name == "__MACOSX" || name == "/" || name.startsWith ("__MACOSX/");
}

bool isRegularFile (const juce::File& file)
{
    // lstat describes a link itself rather than what it points to, so a link to a regular file
    // does not count as one.
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

ArchiveUnpacker::ArchiveUnpacker (Options o) : options (std::move (o)), block (blockBytes) {}

ArchiveUnpacker::Outcome ArchiveUnpacker::unpack (const juce::File& archive)
{
    archiveDeleted = false;
    extractionFolder = juce::File();
    writtenFiles.clear();

    const auto destination = archive.getParentDirectory();
    juce::ZipFile zip (archive);
    const auto numEntries = zip.getNumEntries();
    if (numEntries == 0)
        return Outcome::noEntries;

    juce::int64 totalBytes = 0;
    for (int i = 0; i < numEntries; ++i)
        totalBytes += zip.getEntry (i)->uncompressedSize;

    if (! hasRoomFor (totalBytes, juce::File::getSpecialLocation (juce::File::tempDirectory)) ||
        ! hasRoomFor (totalBytes, destination))
    {
        // Negative, so that it cannot be mistaken for a fraction of entries handled.
        report (-1.0f);
        archiveDeleted = archive.deleteFile();
        return Outcome::noFreeSpace;
    }

    extractionFolder = fresh_temp_paths::createFolder ("unzip");
    if (extractionFolder == juce::File())
        return Outcome::failed;

    for (int i = 0; i < numEntries; ++i)
    {
        if (stopRequested())
            return finish (Outcome::cancelled);

        const auto& entry = *zip.getEntry (i);
        if (isSkippedName (entry.filename.replaceCharacter ('\\', '/')))
            continue;

        const auto result = writeEntry (zip, i, entry);
        if (result == EntryResult::failed)
            return finish (Outcome::failed);
        if (result == EntryResult::cancelled)
            return finish (Outcome::cancelled);

        // With four entries the reports are 0, 0.25, 0.5 and 0.75. Refused entries report too,
        // skipped names do not.
        report ((float)i / (float)numEntries);
    }

    // Before the files come in, so a file of the archive's own name is not deleted with it.
    archiveDeleted = archive.deleteFile();
    return finish (moveFilesInto (destination));
}

bool ArchiveUnpacker::hasRoomFor (juce::int64 totalBytes, const juce::File& folder) const
{
    const auto freeBytes =
        options.freeSpace ? options.freeSpace (folder) : folder.getBytesFreeOnVolume();
    // Strictly more is required: an archive that would fill the volume to its last byte is turned
    // away.
    return freeBytes > totalBytes;
}

void ArchiveUnpacker::report (float value) const
{
    if (options.progress)
        options.progress (value);
}

bool ArchiveUnpacker::stopRequested() const { return options.shouldStop && options.shouldStop(); }

juce::File ArchiveUnpacker::resolveInsideFolder (const juce::String& entryName) const
{
    if (entryName.isEmpty() || entryName.startsWithChar ('/') ||
        entryName.getNumBytesAsUTF8() > (size_t)longestNameBytes)
        return {};

    // getChildFile resolves ".." parts, so the test has to be made on the result: "a/../b" stays
    // inside and is accepted, "a/../../b" lands outside and gives an empty File.
    const auto file = extractionFolder.getChildFile (entryName);
    return file.isAChildOf (extractionFolder) ? file : juce::File();
}

bool ArchiveUnpacker::leadsThroughLink (const juce::File& file) const
{
    // Ends only because the file lies below the extraction folder, so call this after
    // resolveInsideFolder has accepted the path. Parents are checked too, since a linked folder
    // would redirect a write beneath it.
    for (auto f = file; f != extractionFolder; f = f.getParentDirectory())
        if (f.isSymbolicLink())
            return true;
    return false;
}

ArchiveUnpacker::EntryResult ArchiveUnpacker::writeEntry (juce::ZipFile& zip, int index,
                                                          const juce::ZipFile::ZipEntry& entry)
{
    if (entry.isSymbolicLink)
        return EntryResult::refused;

    // Archives may use either separator. A trailing slash marks a folder and is cut off before the
    // path is resolved.
    const auto name = entry.filename.replaceCharacter ('\\', '/');
    const auto isFolder = name.endsWithChar ('/');
    const auto target = resolveInsideFolder (isFolder ? name.trimCharactersAtEnd ("/") : name);
    if (target == juce::File() || leadsThroughLink (target))
        return EntryResult::refused;

    if (isFolder)
        return target.createDirectory().wasOk() && target.isDirectory() ? EntryResult::written
                                                                        : EntryResult::failed;

    if (target.getParentDirectory().createDirectory().failed() || target.isDirectory())
        return EntryResult::failed;
    // An archive may hold the same path twice. The earlier file is removed first, because a
    // FileOutputStream opened on an existing file would append to it.
    if (target.existsAsFile() && ! target.deleteFile())
        return EntryResult::failed;

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return EntryResult::failed;

    const auto result = copyEntryData (*in, entry.uncompressedSize, target);
    if (result != EntryResult::written)
        return result;

    // Set after copyEntryData has closed its stream, as later writes would change the modification
    // time again.
    target.setCreationTime (entry.fileTime);
    target.setLastModificationTime (entry.fileTime);
    target.setLastAccessTime (entry.fileTime);

    // Keeps a path listed once, at its latest place: writing x, y, x leaves y, x. A second listing
    // would fail the move, since the file would be gone by then.
    writtenFiles.erase (std::remove (writtenFiles.begin(), writtenFiles.end(), target),
                        writtenFiles.end());
    writtenFiles.push_back (target);
    return EntryResult::written;
}

ArchiveUnpacker::EntryResult
ArchiveUnpacker::copyEntryData (juce::InputStream& in, juce::int64 size, const juce::File& target)
{
    juce::FileOutputStream out (target);
    if (out.failedToOpen())
        return EntryResult::failed;

    // Exactly the size the archive declares, which the free-space check counted: an entry
    // that ends early or holds more is broken.
    for (auto remaining = size; remaining > 0;)
    {
        if (stopRequested())
            return EntryResult::cancelled;

        // The block size bounds the value, so the cast to int cannot overflow. An entry of 300000
        // bytes asks for 131072, 131072 and 37856 when reads come back full.
        const auto wanted = (int)std::min ((juce::int64)blockBytes, remaining);
        const auto numRead = in.read (block.get(), wanted);
        if (numRead <= 0 || ! out.write (block.get(), (size_t)numRead))
            return EntryResult::failed;
        remaining -= numRead;
    }

    char extra;
    if (in.read (&extra, 1) > 0)
        return EntryResult::failed;

    // Buffered bytes may reach the disk only here, so the status is read after the flush.
    out.flush();
    return out.getStatus().wasOk() ? EntryResult::written : EntryResult::failed;
}

ArchiveUnpacker::Outcome ArchiveUnpacker::moveFilesInto (const juce::File& destination)
{
    auto allMoved = true;
    for (const auto& file : writtenFiles)
    {
        if (! isRegularFile (file))
            continue;

        // Only the file name is kept, so "a/kick.wav" and "b/kick.wav" meet at one path.
        // moveFileTo replaces an existing file, hence the later one in writtenFiles wins.
        const auto moved = destination.getChildFile (file.getFileName());
        // A failed move does not end the loop: the remaining files still come out, and the outcome
        // tells of the failure afterwards.
        if (moved.isDirectory() || ! file.moveFileTo (moved))
            allMoved = false;
    }
    return allMoved ? Outcome::unpacked : Outcome::failed;
}

ArchiveUnpacker::Outcome ArchiveUnpacker::finish (Outcome outcome)
{
    // Links are not followed while deleting. The path itself stays stored for
    // getExtractionFolder().
    extractionFolder.deleteRecursively (false);
    return outcome;
}
