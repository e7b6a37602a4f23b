/*
 * Carries traffic both ways between the processor and its web views. Functions bound here are
 * wrapped to answer with a status, given to the live views and recorded, so that setupWebview can
 * replay them into a view made later. Calls to the page only enter pageCalls; the timer drains
 * that queue and runs each call as a script in the loaded live views. createWebView makes a view
 * but does not list it, so nothing is delivered to it before setupWebview.
 */
#include "framework/webui/WebUIConnection.h"

#include "platform/webview/WebView.h"

#include <stdexcept>

namespace palvex
{
namespace
{
choc::ui::WebView::Options::FetchResource makeFetchCallback (AssetServer& server)
{
    // The server goes before the views do: once it has gone, requests fail instead.
    return [&server, lifetime = server.getLifetime()] (
               const std::string& path) -> std::optional<choc::ui::WebView::Options::Resource>
    {
        // The server is held by reference and may be touched only while its lifetime token has not
        // expired.
        if (lifetime.expired())
            throw std::runtime_error ("The page's files are no longer served");

        auto resource = server.getResource (path);
        if (! resource)
            return {};

        return choc::ui::WebView::Options::Resource{std::move (resource->data),
                                                    std::move (resource->mimeType)};
    };
}

// Bound straight on the view: not recorded, and answered without a "Response".
void bindHostFunctions (choc::ui::WebView& view)
{
    view.bind ("juce_enableKeyEvents",
               [&view] (const choc::value::ValueView& args)
               {
                   view.setAcceptKeyEvents (args[0].castToBool (false));
                   return choc::value::Value();
               });
    // These two do nothing; they are there so that the page's calls find a function.
    view.bind ("juce_onKeyDown",
               [] (const choc::value::ValueView&) { return choc::value::Value(); });
    view.bind ("juce_onKeyUp", [] (const choc::value::ValueView&) { return choc::value::Value(); });
}
} // namespace

WebUIConnection::WebUIConnection (AssetServer& server, std::size_t realtimeCapacity)
    : assetServer (server), pageCalls (realtimeCapacity)
{
    startTimer (deliveryIntervalMs);
}

// The Timer base outlives the members the callback uses, so it is stopped before they go.
WebUIConnection::~WebUIConnection() { stopTimer(); }

void WebUIConnection::bind (const std::string& name, BoundFunction&& function)
{
    // Wrapped once, then copied to each view; the wrapper itself moves into the record last, after
    // the copies are made.
    auto wrapped = wrapFn (std::move (function));

    for (auto* view : liveViews)
        view->bind (name, BoundFunction (wrapped));

    bindings.emplace_back (name, std::move (wrapped));
}

void WebUIConnection::eval (const std::string& functionName,
                            const std::vector<choc::value::Value>& arguments)
{
    pageCalls.push (functionName, arguments);
}

int WebUIConnection::addRealtimeEventKind (RealtimeFormatter formatter)
{
    return pageCalls.addRealtimeKind (std::move (formatter));
}

void WebUIConnection::removeRealtimeEventKind (int kind) { pageCalls.removeRealtimeKind (kind); }

bool WebUIConnection::evalRealtime (const RealtimeEvent& event) noexcept
{
    return pageCalls.pushRealtime (event);
}

void WebUIConnection::timerCallback()
{
    pageCalls.drain (
        [this] (const std::string& literal)
        {
            const auto script = "window.ui.evaluate(" + literal + ");";
            // A view that has not loaded is passed over, and the call is not kept for it here.
            for (auto* view : liveViews)
                if (view->loadedOK())
                    view->evaluateJavascript (script);
        });
}

std::shared_ptr<choc::ui::WebView> WebUIConnection::createWebView()
{
    try
    {
        choc::ui::WebView::Options options;
        options.enableDebugMode = false;
        options.fetchResource = makeFetchCallback (assetServer);

        auto view = std::make_shared<choc::ui::WebView> (options);
        bindHostFunctions (*view);

        // Thrown inside the try, so this failure is logged like one from the constructor.
        if (! view->loadedOK())
            throw std::runtime_error ("Failed to load WebView");

        return view;
    }
    catch (const std::exception& e)
    {
        resources->logError ("webview creation failed");
        resources->logError (e.what());
        throw std::exception();
    }
}

// Call once per view: a second entry would run every script twice, and removeWebview takes out
// only one.
void WebUIConnection::setupWebview (choc::ui::WebView& view)
{
    {
        const juce::ScopedLock lock (liveViews.getLock());
        liveViews.add (&view);
    }

    for (const auto& [name, function] : bindings)
        view.bind (name, BoundFunction (function));
}

void WebUIConnection::removeWebview (choc::ui::WebView& view)
{
    const juce::ScopedLock lock (liveViews.getLock());
    liveViews.removeFirstMatchingValue (&view);
}
} // namespace palvex
