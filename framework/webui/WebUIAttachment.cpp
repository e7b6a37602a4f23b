/*
 * Binds two functions the page can call: one answers with the default window size, the other
 * passes a file pattern on to the connection's listeners, of which the editor is one.
 */
#include "framework/webui/WebUIAttachment.h"

#include "framework/webui/WebProcessor.h"

namespace palvex
{
WebUIAttachment::WebUIAttachment (WebUIConnection& connection, WebProcessor& owner)
    : UIAttachment (connection), webConnection (connection), processor (owner)
{
}

// Both functions capture this, so the attachment has to outlive the page's calls.
void WebUIAttachment::addBindings()
{
    webConnection.bind ("juce_getDefaultWindowSize",
                        [this] (const choc::value::ValueView&)
                        {
                            // Asked anew on each call, as products may override the size.
                            const auto size = processor.getDefaultWindowSize();
                            return choc::value::createObject ("WindowSize", "width",
                                                              (std::int32_t)size.width, "height",
                                                              (std::int32_t)size.height);
                        });

    webConnection.bind (
        "juce_requestFileChooser",
        withoutResult (
            [this] (const choc::value::ValueView& arguments)
            {
                // A missing or non-text pattern throws before anyone is told.
                const auto& text = arguments[0].getString();
                // The length is given because a string view need not end in a zero byte.
                const auto pattern = juce::String::fromUTF8 (text.data(), (int)text.size());
                webConnection.getListeners().call ([&] (WebUIConnection::Listener& l)
                                                   { l.fileOpenerRequested (pattern); });
            }));
}
} // namespace palvex
