#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Unpacks a downloaded zip archive into the folder that holds it, flattening the archive's
    folders, and deletes the archive.

    Entries are written one by one from their streams into a fresh extraction folder in the
    system's temporary folder, and only the regular files written there are moved out.
    JUCE's own unpacking is not used: it makes links from link entries and fails the whole
    archive for a single entry that points outside its folder, where here such entries are
    refused and the rest unpacked. Nothing is ever written or moved outside the archive's
    folder. */
class ArchiveUnpacker
{
  public:
    enum class Outcome
    {
        unpacked,    // every allowed entry is in the archive's folder; refused ones skipped
        noEntries,   // empty, or no zip archive at all; the archive stays
        noFreeSpace, // a volume lacks room for the uncompressed total; the archive is deleted
        failed,      // an allowed entry could not be written, or a file not moved
        cancelled    // stopped on request
    };

    /** Bytes free on the volume of a folder; 0 when it cannot be told. */
    using FreeSpaceQuery = std::function<juce::int64 (const juce::File& folder)>;

    struct Options
    {
        /** The fraction of entries handled after each one (0 up to, not including, 1), or -1
            once when a volume lacks room. May be empty. */
        std::function<void (float)> progress;

        /** Asked before every entry and every block written; true stops the unpacking. */
        std::function<bool()> shouldStop;

        /** Empty means juce::File::getBytesFreeOnVolume. */
        FreeSpaceQuery freeSpace;
    };

    static constexpr int blockBytes = 131072;

    /** Longer entry names are refused: no system takes such a path, and walking one costs
        time that grows with its square. */
    static constexpr int longestNameBytes = 4096;

    explicit ArchiveUnpacker (Options options);

    Outcome unpack (const juce::File& archive);

    /** Whether the last unpack deleted the archive. */
    bool hasDeletedArchive() const noexcept { return archiveDeleted; }

    /** The extraction folder of the last unpack, already removed when unpack returns. */
    const juce::File& getExtractionFolder() const noexcept { return extractionFolder; }

  private:
    enum class EntryResult
    {
        written,
        refused,
        failed,
        cancelled
    };

    Options options;
    juce::HeapBlock<char> block;
    juce::File extractionFolder;
    bool archiveDeleted = false;
    std::vector<juce::File> writtenFiles; // archive order, a rewritten path at its last place

    bool hasRoomFor (juce::int64 totalBytes, const juce::File& folder) const;
    void report (float value) const;
    bool stopRequested() const;
    juce::File resolveInsideFolder (const juce::String& entryName) const;
    bool leadsThroughLink (const juce::File& file) const;
    EntryResult writeEntry (juce::ZipFile& zip, int index, const juce::ZipFile::ZipEntry& entry);
    EntryResult copyEntryData (juce::InputStream& in, juce::int64 size, const juce::File& target);
    Outcome moveFilesInto (const juce::File& destination);
    Outcome finish (Outcome outcome);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArchiveUnpacker)
};
