#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <stdexcept>

namespace sampler2
{
/** Input an offline render cannot use: the message names the file first, then the reason. */
class RenderError : public std::runtime_error
{
  public:
    RenderError (const juce::File& file, const juce::String& reason)
        : std::runtime_error ((file.getFullPathName() + ": " + reason).toStdString())
    {
    }

    explicit RenderError (const juce::String& message) : std::runtime_error (message.toStdString())
    {
    }

    /** An input file opened for reading; what names the kind of file it should be. */
    static std::unique_ptr<juce::FileInputStream> openInput (const juce::File& file,
                                                             const juce::String& what)
    {
        if (file.isDirectory())
            throw RenderError (file, "is a folder, not " + what);
        if (! file.existsAsFile())
            throw RenderError (file, "no such file");
        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (! stream->openedOk())
            throw RenderError (file, "cannot be read: " + stream->getStatus().getErrorMessage());
        return stream;
    }
};
} // namespace sampler2
