#pragma once

#include <juce_core/juce_core.h>

/** A fresh hidden sibling of a file that is written in its place and renamed over it only once
    complete, so the file is never deleted first nor left half-written. The sibling's name ends
    in ".tmp", so passes over a folder never take it for a mapping or a set. It is removed when
    this object goes, unless it has replaced the file. */
class ReplacementFile
{
  public:
    /** Creates the sibling, empty; wasCreated() tells whether that worked. */
    explicit ReplacementFile (juce::File target);
    ~ReplacementFile();

    bool wasCreated() const noexcept { return created; }
    const juce::File& getFile() const noexcept { return sibling; }
    const juce::File& getTarget() const noexcept { return target; }

    /** Renames the sibling over the file in one step. */
    bool replaceTarget();

    /** Whether the file is missing, or a regular file that this process may write. */
    static bool canReplace (const juce::File& file);

  private:
    juce::File target, sibling;
    bool created = false, replaced = false;

    JUCE_DECLARE_NON_COPYABLE (ReplacementFile)
};
