#pragma once

#include "platform/choc/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace choc::ui
{
/** The script texts of the page bridge and the handling of the page's posted calls, apart
    from any web view, so that a view and a test stand-in answer alike.

    Each bound name installs a global function that posts {"id", "fn", "params"} as JSON to
    the message handler "external" and returns a promise; the native side answers by
    resolving or rejecting window._fnBindings[id]. Call ids start at 2 in every page.
*/
class PageScripts
{
  public:
    using CallbackFn = std::function<value::Value (const value::ValueView& args)>;

    struct Message
    {
        std::int64_t id = 0;
        std::string functionName;
        value::Value params;
    };

    /** The page script that defines the global function of that name. */
    static std::string getBindingScript (std::string_view name);

    /** A posted message to answer; empty for text that is not JSON, an "fn" that is not a
        string, and an "id" that is 0, missing or not a number, none of which is answered. */
    static std::optional<Message> parseMessage (std::string_view body);

    /** Runs the function for the message and gives the script that answers the page:
        resolved with the result, or rejected when it throws. A throw that is not a
        std::exception is reported on stderr. */
    static std::string answer (const CallbackFn& function, const Message& message);

    static std::string getResolveScript (std::int64_t id, const value::ValueView& result);
    static std::string getRejectScript (std::int64_t id);

    /** "window.ui.handleDragDrop([...])" and the like: the function with the paths as a
        JSON array. */
    static std::string getDragScript (std::string_view function,
                                      const std::vector<std::string>& paths);

    /** The page shown for a failed load, with the message HTML-escaped. */
    static std::string getErrorPage (std::string_view message);

    static constexpr const char* handlerName = "external";
    static constexpr const char* escapeKeyDown = "window.ui.onEscapeKeyDown()";
    static constexpr const char* escapeKeyUp = "window.ui.onEscapeKeyUp()";
    static constexpr const char* dragEnter = "window.ui.handleDragEnter";
    static constexpr const char* dragOver = "window.ui.handleDragOver";
    static constexpr const char* dragDrop = "window.ui.handleDragDrop";
    static constexpr const char* dragLeave = "window.ui.handleDragLeave()";
};
} // namespace choc::ui
