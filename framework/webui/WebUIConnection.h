#pragma once

#include "framework/core/Resources.h"
#include "framework/webui/AssetServer.h"
#include "framework/webui/PageCallQueue.h"
#include "framework/webui/UIConnection.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <utility>

namespace choc::ui
{
class WebView;
}

namespace palvex
{
/** The connection over web views: it records every function bound through it (a view set
    up later gets them all, in order), and its timer hands every queued page call to each
    live view every 16 ms. Message thread, except eval and evalRealtime. */
class WebUIConnection : public UIConnection, public juce::Timer
{
  public:
    /** The editor listens for the page's requests for a file chooser. */
    struct Listener
    {
        virtual void fileOpenerRequested (const juce::String& filePatterns) = 0;

      protected:
        ~Listener() = default;
    };

    static constexpr int deliveryIntervalMs = 16;

    /** Room for a queued preset's events from the audio thread: one per parameter, and one. */
    static constexpr std::size_t defaultRealtimeCapacity = 1024;

    /** The asset server is only used once a web view exists, so it may be built later. */
    explicit WebUIConnection (AssetServer& assetServer,
                              std::size_t realtimeCapacity = defaultRealtimeCapacity);
    ~WebUIConnection() override;

    void bind (const std::string& name, BoundFunction&& function) override;
    void eval (const std::string& functionName,
               const std::vector<choc::value::Value>& arguments) override;
    int addRealtimeEventKind (RealtimeFormatter formatter) override;
    void removeRealtimeEventKind (int kind) override;
    bool evalRealtime (const RealtimeEvent& event) noexcept override;

    /** Makes the function answer with a "Response": {"status": "ok", "data": result}, or
        {"status": "error", "error": what()} when it throws a std::exception. Anything else
        it throws passes through. */
    static BoundFunction wrapFn (BoundFunction function)
    {
        return [function = std::move (function)] (const choc::value::ValueView& args)
        {
            auto response = choc::value::createObject ("Response");
            try
            {
                response.setMember ("status", "ok");
                response.setMember ("data", function (args));
            }
            catch (const std::exception& e)
            {
                response.setMember ("status", "error");
                response.setMember ("error", e.what());
            }
            return choc::value::Value (std::move (response));
        };
    }

    /** A view loading the page from the asset server, with the host's own bindings. Throws
        a plain std::exception, after two lines in the error log, when no view can be made
        (as when there is no display). Does not set it up. */
    std::shared_ptr<choc::ui::WebView> createWebView();

    /** Makes the view live and binds every recorded function into it, in record order. */
    void setupWebview (choc::ui::WebView& view);

    /** The view's owner takes it out of the live views before destroying it. */
    void removeWebview (choc::ui::WebView& view);

    /** The view loading in the background for the next editor: empty until the first editor
        is built. The editor takes it and leaves a new one in its place. */
    bool hasSpareView() const noexcept { return spareView != nullptr; }
    std::shared_ptr<choc::ui::WebView> takeSpareView() noexcept { return std::move (spareView); }
    void setSpareView (std::shared_ptr<choc::ui::WebView> view) noexcept
    {
        spareView = std::move (view);
    }

    int getNumLiveViews() const noexcept { return liveViews.size(); }

    juce::ListenerList<Listener>& getListeners() noexcept { return listeners; }

    void timerCallback() override;

  private:
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<choc::ui::WebView> spareView;
    juce::Array<choc::ui::WebView*, juce::CriticalSection> liveViews;
    std::vector<std::pair<std::string, BoundFunction>> bindings;
    AssetServer& assetServer;
    PageCallQueue pageCalls;
    juce::SharedResourcePointer<Resources> resources;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebUIConnection)
};
} // namespace palvex
