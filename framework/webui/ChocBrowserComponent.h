#pragma once

#include "framework/webui/WebUIConnection.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace choc::ui
{
class WebView;
}

namespace palvex
{
class WebUIPluginEditor;

/** The editor's web view. It takes the connection's spare view (loaded in the background),
    leaves a new spare in its place, binds the editor's own page functions on its view and
    fades the page in once the page says it is ready ("juce_setUILoaded").

    An embedded X window cannot be faded: the component's alpha is the fade's state, and the
    view's native window (a juce::XEmbedComponent over its GtkPlug) is embedded only once the
    alpha passes 0.02; until then the editor's loading colour shows. Files dragged onto the
    window reach the page through the view.

    Message thread only. */
class ChocBrowserComponent : public juce::Component, public juce::FileDragAndDropTarget
{
  public:
    static constexpr int fadeDurationMs = 120;
    static constexpr float attachedAlpha = 0.01f;
    static constexpr float hiddenAlphaLimit = 0.02f;
    static constexpr int maxWindowSide = 16384;

    /** A side for "juce_setWindowSize": the argument read as a number and truncated, the
        fallback for what is no finite number within int range, then kept within
        1..maxWindowSide. A missing argument throws choc::value::Error "Index out of range". */
    static int readWindowSide (const choc::value::ValueView& arguments, std::size_t index,
                               int fallback);

    /** Throws what building a web view throws. */
    ChocBrowserComponent (WebUIPluginEditor& editor, WebUIConnection& connection);
    ~ChocBrowserComponent() override;

    bool isFading() const noexcept { return fading; }
    bool isShowingNativeView() const noexcept;
    choc::ui::WebView& getWebView() noexcept { return *webView; }

    void resized() override;
    void alphaChanged() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

  private:
    static std::shared_ptr<choc::ui::WebView> makeSetUpView (WebUIConnection& connection);
    void bindEditorFunctions (choc::ui::WebView& view);
    choc::value::Value setUILoaded (const choc::value::ValueView& arguments);
    void fadeStep();
    void updateNativeView();

    WebUIPluginEditor& editor;
    WebUIConnection& connection;
    std::shared_ptr<choc::ui::WebView> webView;
    std::unique_ptr<juce::VBlankAttachment> vBlankAttachment;
    juce::int64 fadeStart = 0;
    bool fading = false;
    std::unique_ptr<juce::XEmbedComponent> nativeView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChocBrowserComponent)
};
} // namespace palvex
