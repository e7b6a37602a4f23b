#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** Reads and replaces files that users keep, such as presets, without the ways juce::File can
    fail them: a FIFO or device named like the file would block a read, and
    juce::File::replaceWithText moves a half-written temporary file into place when the disk
    is full or the size limit is reached. */
struct RegularFile
{
    /** Whether the path names a regular file, following symbolic links. */
    static bool isRegularFile (const juce::File& file);

    /** The bytes of a regular file, read in large pieces. Nothing when it is missing,
        unreadable or not a regular file; never blocks on one that is not. */
    static std::optional<juce::MemoryBlock> readBytes (const juce::File& file);

    /** The whole text of a regular file, decoded as juce::File::loadFileAsString does.
        Nothing when it is missing, unreadable or not a regular file; never blocks on one that
        is not. */
    static std::optional<juce::String> readText (const juce::File& file);

    /** Replaces target's contents with bytes: they go to a temporary file beside it, every
        write is checked, the file is flushed to disk and closed, and only then renamed over
        target. On any failure the temporary file is removed, target stays as it was, and
        std::runtime_error says what failed. */
    static void replace (const juce::File& target, const std::string& bytes);

    /** Whether a file name is one of the temporary files that replace writes: a crash may
        leave one behind, and a scan of a folder must not take it for one of its files. */
    static bool isTemporaryName (const juce::String& fileName);
};
