#pragma once

#include "platform/webview/PageScripts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace choc::ui
{
/** A web view on WebKitGTK: a WebKitWebView inside a GtkPlug, for hosting in a
    juce::XEmbedComponent by the plug's window id. Message thread only.

    Pages are served over the "choc" scheme from the fetch callback (status 200 with
    Content-Length, Content-Type, "Cache-Control: no-store" and
    "Access-Control-Allow-Origin: *", or 404; a callback that throws fails the request).
    Bound names reach native functions through the message handler "external" (see
    PageScripts). Escape always reaches the page as window.ui.onEscapeKeyDown() and
    window.ui.onEscapeKeyUp(); other keys only while key events are accepted, with Ctrl
    for copy, paste, select-all, undo and (with Shift) redo. Dropped files reach the page
    as window.ui.handleDragEnter/Over/Drop with their paths, and handleDragLeave().
*/
class WebView
{
  public:
    using CallbackFn = PageScripts::CallbackFn;

    struct Options
    {
        struct Resource
        {
            std::vector<std::uint8_t> data;
            std::string mimeType;
        };

        using FetchResource = std::function<std::optional<Resource> (const std::string& path)>;

        bool enableDebugMode = false;
        std::string customUserAgent;
        FetchResource fetchResource;
        std::string customSchemeURI;
        bool transparentBackground = false;
    };

    enum class FileDrag
    {
        enter,
        over,
        drop
    };

    /** Without a display the view has no native part (loadedOK() is false) and does
        nothing. With a fetch callback it starts loading the home address at once. */
    explicit WebView (const Options& options);
    ~WebView();

    bool loadedOK() const noexcept;

    /** Installs the page script for the name (at document start in the main frame, and at
        once in the current page) and makes the function its native entry, replacing an
        earlier one. */
    bool bind (const std::string& name, CallbackFn&& function);

    /** Runs the script in the page without waiting for it. */
    bool evaluateJavascript (const std::string& script);

    bool navigate (const std::string& url);
    bool setHTML (const std::string& html);

    /** The plug's X window id, for juce::XEmbedComponent; 0 without a native part. */
    unsigned long getViewHandle() const noexcept;

    /** Off in every new view: the page turns it on while a text field has focus. */
    void setAcceptKeyEvents (bool shouldAccept) noexcept;
    bool getAcceptKeyEvents() const noexcept;

    /** Tells the page about files dragged over it, for hosts that take drags themselves. */
    void sendFileDrag (FileDrag event, const std::vector<std::string>& paths);
    void sendFileDragLeave();

    /** The address loaded at start: "choc://choc.choc/". */
    static std::string getDefaultHomeURI();

    /** Views constructed and not yet destroyed, in this process. */
    static int getNumLiveViews() noexcept;

    struct Pimpl;

  private:
    std::unique_ptr<Pimpl> pimpl;

    WebView (const WebView&) = delete;
    WebView& operator= (const WebView&) = delete;
};
} // namespace choc::ui
