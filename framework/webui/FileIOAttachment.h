#pragma once

#include "framework/webui/UIAttachment.h"

#include <juce_core/juce_core.h>

namespace palvex
{
/** Questions about a path the page holds (does it exist, may we write there) and showing it
    in the file manager. A path not starting with "/" or "~" is taken from the working
    folder; the empty path names nothing. */
class FileIOAttachment : public UIAttachment
{
  public:
    explicit FileIOAttachment (UIConnection& connection);

    void addBindings() override;

    /** The file the page's path text names; a default File for "". */
    static juce::File getFile (const juce::String& path);

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileIOAttachment)
};
} // namespace palvex
