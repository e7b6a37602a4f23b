/*
 * Builds the JavaScript that connects a page to native functions and reads the calls the page
 * posts. A binding script stores a promise's callbacks under a fresh id and posts the call;
 * parseMessage turns that text into a Message, and answer runs the native function and returns the
 * script that settles the promise. No state is kept here: the id carried in the message links an
 * answer to its call.
 */
#include "platform/webview/PageScripts.h"

#include "platform/choc/Json.h"

#include <iostream>

namespace choc::ui
{
namespace
{
std::string getBindingEntry (std::int64_t id)
{
    return "window._fnBindings[" + std::to_string (id) + "]";
}
} // namespace

std::string PageScripts::getBindingScript (std::string_view name)
{
    const auto quotedName = json::getEscapedQuotedString (name);

    // The guard keeps the counter and the pending promises when several binding scripts run in one
    // page. JSON.stringify throws on a bigint, so the replacer sends it as decimal text.
    return "(function() {\n"
           "  if (! window._fnBindings)\n"
           "    window._fnBindings = { messageID: 1 };\n"
           "  window[" +
           quotedName +
           "] = function() {\n"
           "    const id = ++window._fnBindings.messageID;\n"
           "    const promise = new Promise((resolve, reject) => {\n"
           "      window._fnBindings[id] = { resolve: resolve, reject: reject };\n"
           "    });\n"
           "    const message = JSON.stringify ({ id: id, fn: " +
           quotedName +
           ", params: Array.prototype.slice.call (arguments) },\n"
           "      (key, value) => typeof value === \"bigint\" ? value.toString() : value);\n"
           "    window.webkit.messageHandlers." +
           handlerName +
           ".postMessage (message);\n"
           "    return promise;\n"
           "  };\n"
           "})();\n";
}

std::optional<PageScripts::Message> PageScripts::parseMessage (std::string_view body)
{
    value::Value parsed;
    try
    {
        parsed = json::parse (body);
    }
    catch (const std::exception&)
    {
        return {};
    }

    if (! parsed.isObject())
        return {};

    const auto fn = parsed["fn"];
    if (! fn.isString())
        return {};

    Message message;
    const auto id = parsed["id"];
    // Zero marks an unusable id; it cannot clash with a page's own ids, which are counted up from
    // 1 before use.
    message.id = id.isInt() || id.isFloat() ? id.castToInt64 (0) : 0;
    if (message.id == 0)
        return {};

    message.functionName = fn.getString();
    message.params = parsed["params"];
    return message;
}

std::string PageScripts::answer (const CallbackFn& function, const Message& message)
{
    try
    {
        // Turning the result into JSON also happens inside the try, so a throw there rejects the
        // promise too.
        return getResolveScript (message.id, function (message.params));
    }
    catch (const std::exception&)
    {
    }
    catch (...)
    {
        std::cerr << "The page function " << json::getEscapedQuotedString (message.functionName)
                  << " threw something that is not a std::exception" << std::endl;
    }
    return getRejectScript (message.id);
}

std::string PageScripts::getResolveScript (std::int64_t id, const value::ValueView& result)
{
    const auto entry = getBindingEntry (id);
    // Deleting the entry once it is settled keeps the table from growing with each call. For id 2
    // and result 5: window._fnBindings[2].resolve(5); delete window._fnBindings[2];
    return entry + ".resolve(" + json::toString (result) + "); delete " + entry + ";";
}

std::string PageScripts::getRejectScript (std::int64_t id)
{
    const auto entry = getBindingEntry (id);
    return entry + ".reject(); delete " + entry + ";";
}

std::string PageScripts::getDragScript (std::string_view function,
                                        const std::vector<std::string>& paths)
{
    auto array = value::createEmptyArray();
    for (const auto& path : paths)
        array.addArrayElement (value::createString (path));

    // The function text goes in unquoted, so it must be a JavaScript expression; only the paths
    // are escaped.
    return std::string (function) + "(" + json::toString (array) + ")";
}

std::string PageScripts::getErrorPage (std::string_view message)
{
    std::string escaped;
    // One pass over the source text, so the ampersands of added entities are not escaped again:
    // a<b becomes a&lt;b.
    for (const auto c : message)
    {
        switch (c)
        {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }

    return "<!DOCTYPE html><html><head><title>Error</title></head><body><h2>" + escaped +
           "</h2></body></html>";
}
} // namespace choc::ui
