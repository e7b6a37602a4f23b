#include "framework/webui/ChocBrowserComponent.h"

#include "framework/webui/WebUIPluginEditor.h"
#include "platform/webview/WebView.h"

#include <cmath>
#include <limits>

namespace palvex
{
namespace
{
constexpr int fallbackWidth = 500;
constexpr int fallbackHeight = 400;

std::vector<std::string> toPaths (const juce::StringArray& files)
{
    std::vector<std::string> paths;
    for (const auto& file : files)
        paths.push_back (file.toStdString());
    return paths;
}
} // namespace

int ChocBrowserComponent::readWindowSide (const choc::value::ValueView& arguments,
                                          std::size_t index, int fallback)
{
    const auto number = arguments[index].castToFloat64 (std::numeric_limits<double>::quiet_NaN());
    const bool readable =
        std::isfinite (number) && std::abs (number) <= (double)std::numeric_limits<int>::max();
    return juce::jlimit (1, maxWindowSide, readable ? (int)std::trunc (number) : fallback);
}

ChocBrowserComponent::ChocBrowserComponent (WebUIPluginEditor& owner,
                                            WebUIConnection& webConnection)
    : editor (owner), connection (webConnection)
{
    vBlankAttachment = std::make_unique<juce::VBlankAttachment> (this, [this] { fadeStep(); });

    if (! connection.hasSpareView())
        connection.setSpareView (makeSetUpView (connection));

    auto view = connection.takeSpareView();

    try
    {
        bindEditorFunctions (*view);
        // The next editor finds a page loaded in the background.
        connection.setSpareView (makeSetUpView (connection));
    }
    catch (...)
    {
        connection.removeWebview (*view);
        throw;
    }

    webView = std::move (view);
    webView->bind ("juce_setUILoaded", [this] (const choc::value::ValueView& arguments)
                   { return setUILoaded (arguments); });

    setOpaque (false);
    setAlpha (attachedAlpha);

    // A page loaded in the background answers at once with "juce_setUILoaded"(false); one
    // still loading ignores it and says "juce_setUILoaded"(true) when it has finished.
    webView->evaluateJavascript ("window.ui.onUIOpened();");
}

ChocBrowserComponent::~ChocBrowserComponent()
{
    // Off the live list first, so no queued call goes to a view on its way out; then out of
    // the X window, and the view with its plug and signals; the hosting component last.
    connection.removeWebview (*webView);
    if (nativeView != nullptr)
        nativeView->removeClient();
    vBlankAttachment.reset();
    webView.reset();
    nativeView.reset();
}

std::shared_ptr<choc::ui::WebView> ChocBrowserComponent::makeSetUpView (WebUIConnection& connection)
{
    auto view = connection.createWebView();
    connection.setupWebview (*view);
    return view;
}

void ChocBrowserComponent::bindEditorFunctions (choc::ui::WebView& view)
{
    view.bind ("juce_getWindowSize",
               WebUIConnection::wrapFn (
                   [this] (const choc::value::ValueView&)
                   {
                       return choc::value::createObject ("WindowSize", "width",
                                                         (std::int32_t)editor.getWidth(), "height",
                                                         (std::int32_t)editor.getHeight());
                   }));

    view.bind ("juce_setWindowSize",
               WebUIConnection::wrapFn (
                   [this] (const choc::value::ValueView& arguments)
                   {
                       const auto width = readWindowSide (arguments, 0, fallbackWidth);
                       const auto height = readWindowSide (arguments, 1, fallbackHeight);
                       editor.setBounds (editor.getX(), editor.getY(), width, height);
                       return choc::value::Value();
                   }));
}

choc::value::Value ChocBrowserComponent::setUILoaded (const choc::value::ValueView& arguments)
{
    if (fading || getAlpha() > hiddenAlphaLimit)
        return {};

    if (arguments[0].castToBool (false))
    {
        fadeStart = (juce::int64)juce::Time::getMillisecondCounter();
        fading = true;
    }
    else
    {
        setAlpha (1.0f);
        repaint();
    }
    return {};
}

void ChocBrowserComponent::fadeStep()
{
    if (! fading)
        return;

    const auto elapsed = (juce::int64)juce::Time::getMillisecondCounter() - fadeStart;
    const auto t = (float)elapsed / (float)fadeDurationMs;
    if (t >= 1.0f)
        fading = false;

    setAlpha (juce::jlimit (0.0f, 1.0f, t));
    repaint();
}

bool ChocBrowserComponent::isShowingNativeView() const noexcept { return nativeView != nullptr; }

void ChocBrowserComponent::alphaChanged() { updateNativeView(); }

void ChocBrowserComponent::updateNativeView()
{
    // The alpha never falls again once the page shows, so the window is only ever added.
    if (getAlpha() > hiddenAlphaLimit && nativeView == nullptr && webView->getViewHandle() != 0)
    {
        // The client's own configure events set our size (the plug only takes the size we
        // give it), so JUCE posts nothing that could outlive this component.
        nativeView = std::make_unique<juce::XEmbedComponent> (webView->getViewHandle(), true, true);
        addAndMakeVisible (*nativeView);
        nativeView->setBounds (getLocalBounds());
    }
}

void ChocBrowserComponent::resized()
{
    if (nativeView != nullptr)
        nativeView->setBounds (getLocalBounds());
}

bool ChocBrowserComponent::isInterestedInFileDrag (const juce::StringArray&) { return true; }

void ChocBrowserComponent::fileDragEnter (const juce::StringArray& files, int, int)
{
    webView->sendFileDrag (choc::ui::WebView::FileDrag::enter, toPaths (files));
}

void ChocBrowserComponent::fileDragMove (const juce::StringArray& files, int, int)
{
    webView->sendFileDrag (choc::ui::WebView::FileDrag::over, toPaths (files));
}

void ChocBrowserComponent::fileDragExit (const juce::StringArray&) { webView->sendFileDragLeave(); }

void ChocBrowserComponent::filesDropped (const juce::StringArray& files, int, int)
{
    webView->sendFileDrag (choc::ui::WebView::FileDrag::drop, toPaths (files));
}
} // namespace palvex
