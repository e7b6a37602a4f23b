#pragma once

#include "framework/core/Processor.h"
#include "framework/webui/UIAttachment.h"
#include "framework/webui/UIData.h"

#include <string>

namespace palvex
{
/** Small services for the page: compressing text (a zlib stream at level 9, as Base64), the
    page's values kept in the processor (UIData) and in the configuration file, a debug line
    on stderr, the clipboard, the default tempo, and signals the page sends itself. */
class UtilAttachment : public UIAttachment
{
  public:
    /** "juce_decompressString" refuses to make more than this. */
    static constexpr std::size_t maxDecompressedBytes = 64u * 1024u * 1024u;
    static constexpr int fallbackBPM = 120;

    UtilAttachment (UIConnection& connection, UIData& uiData, Processor& processor);

    void addBindings() override;

    /** Base64 of the zlib stream of text. Throws std::runtime_error when zlib fails. */
    static std::string compress (const std::string& text);

    /** The text of the zlib stream whose Base64 form is base64. Throws std::runtime_error
        for text that is not Base64 ("Failed to decode string"), a stream zlib does not end
        ("Exception during zlib decompression: (code) "), or output beyond the limit. */
    static std::string decompress (const std::string& base64,
                                   std::size_t maxBytes = maxDecompressedBytes);

  private:
    void saveInConfig (const choc::value::ValueView& arguments);

    UIData& uiData;
    Processor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UtilAttachment)
};
} // namespace palvex
