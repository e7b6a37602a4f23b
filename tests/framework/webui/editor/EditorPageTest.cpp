/*
 * Opens real editors on a display and checks how many web views are alive, how the page is
 * revealed and what its bound functions answer. The fixture attaches a reporter to the opened
 * view; script evaluated there calls a bound function under a tag, and the test waits for the
 * result carrying that tag. The connection keeps a spare view that the next editor takes over, so
 * a test that needs a loaded page right after reopening must first wait for the spare to load.
 */
#include "tests/framework/webui/editor/EditorTestSupport.h"

using editor_tests::EditorFixture;
using editor_tests::looksLike;

namespace
{
using EditorViews = EditorFixture;
using EditorFade = EditorFixture;
using EditorPageFunctions = EditorFixture;

struct AlphaSample
{
    double ms;
    float alpha;
    bool nativeShown;
};
} // namespace

TEST_F (EditorViews, TheFirstEditorMakesTwoViewsAndEachLaterOneOne)
{
    // The static count is not tied to this connection, so it is compared with a baseline, while
    // the connection's own count is checked as it stands.
    const auto before = choc::ui::WebView::getNumLiveViews();
    EXPECT_FALSE (connection().hasSpareView());

    openEditor (false);
    EXPECT_EQ (choc::ui::WebView::getNumLiveViews() - before, 2);
    EXPECT_EQ (connection().getNumLiveViews(), 2) << "the editor's view and the spare";
    EXPECT_TRUE (connection().hasSpareView());

    closeEditor();
    EXPECT_EQ (choc::ui::WebView::getNumLiveViews() - before, 1) << "closing destroys its view";
    EXPECT_EQ (connection().getNumLiveViews(), 1);

    // The view left over is the spare, which this editor takes, so the count goes from 1 to 2 and
    // not to 3.
    openEditor (false);
    EXPECT_EQ (choc::ui::WebView::getNumLiveViews() - before, 2) << "one new view: the next spare";
    EXPECT_EQ (connection().getNumLiveViews(), 2);
}

TEST_F (EditorFade, TheLoadingColourShowsUntilThePageSaysItIsReadyThenThePageFadesIn)
{
    auto& opened = openEditor();
    auto& browser = opened.browser();

    testing_support::pumpMessagesFor (300);
    EXPECT_NEAR (browser.getAlpha(), 0.01f, 0.003f) << "attached, not shown";
    EXPECT_FALSE (browser.isShowingNativeView());
    EXPECT_TRUE (looksLike (colourInEditor (opened),
                            juce::Colour (palvex::WebUIPluginEditor::loadingColour)))
        << colourInEditor (opened).toDisplayString (false);

    // One script makes both calls, so the second does not wait for the first to settle. The two
    // tags let each promise be checked after the fade.
    opened.view().evaluateJavascript ("window.fixture.call ('juce_setUILoaded', [true], 'first'); "
                                      "window.fixture.call ('juce_setUILoaded', [true], 'again');");

    std::vector<AlphaSample> samples;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < 5000)
    {
        // The sample is stored before the exit test, so the list has an entry even if the first
        // pass ends the loop, and its last entry is the finished state.
        samples.push_back ({juce::Time::getMillisecondCounterHiRes() - start, browser.getAlpha(),
                            browser.isShowingNativeView()});
        if (samples.back().alpha >= 1.0f && ! browser.isFading())
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    ASSERT_GE (samples.back().alpha, 1.0f) << "the fade ended";
    // 0.012 lies just above the attached alpha of 0.01, so this finds the first sample in which
    // the fade has begun to rise.
    const auto started =
        std::find_if (samples.begin(), samples.end(), [] (auto& s) { return s.alpha > 0.012f; });
    ASSERT_NE (started, samples.end());

    int between = 0;
    const auto first = (size_t)(started - samples.begin());
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // The first step may dip under the attached alpha, while still hidden.
        if (i > first)
        {
            EXPECT_GE (samples[i].alpha, samples[i - 1].alpha)
                << "the second call restarted nothing";
        }
        // The native view must be visible exactly when alpha exceeds 0.02: at the attached 0.01 it
        // is hidden, at 0.3 it is shown.
        EXPECT_EQ (samples[i].nativeShown, samples[i].alpha > 0.02f)
            << "at " << samples[i].ms << " ms";
        // Counts only samples well inside the fade. A jump straight from 0.01 to 1 would leave
        // this at 0 and fail the check below.
        between += samples[i].alpha > 0.05f && samples[i].alpha < 0.95f ? 1 : 0;
    }
    EXPECT_GT (between, 0) << "steps in between, one per vertical blank";

    EXPECT_TRUE (opened.reports->takeSettled ("resolved", "first"));
    EXPECT_TRUE (opened.reports->takeSettled ("resolved", "again"));
    EXPECT_TRUE (showsColour (opened, editor_tests::pageColour))
        << colourInEditor (opened).toDisplayString (false);
}

TEST_F (EditorFade, AReopenedEditorShowsItsPageAtOnceAndOnlyItsViewHearsOnUIOpened)
{
    auto& first = openEditor();
    ASSERT_TRUE (callInPage (first, "juce_setUILoaded", "[true]"));
    ASSERT_TRUE (waitUntilShown (first));
    closeEditor();

    ASSERT_TRUE (waitUntilSpareLoaded()) << "the spare loads in the background";

    // Without the load wait, the alpha is read before the page's answer to onUIOpened has been
    // taken; that answer is what the checks after it rely on.
    auto& second = openEditor (false);
    EXPECT_NEAR (second.browser().getAlpha(), 0.01f, 0.003f);
    ASSERT_TRUE (second.reports->take ("answeredOpened")) << "the loaded page answers onUIOpened";
    EXPECT_GE (second.browser().getAlpha(), 1.0f) << "shown at once, no fade";
    EXPECT_FALSE (second.browser().isFading());
    EXPECT_TRUE (second.browser().isShowingNativeView());
    EXPECT_TRUE (showsColour (second, editor_tests::pageColour));

    // Evaluated in the editor's own view, not queued for every live view.
    EXPECT_EQ (takeCalls (second),
               (std::vector<std::string>{R"({"name": "onUIOpened", "args": []})"}));
    // The second editor used up the earlier spare, so this is a new one, and its page must be
    // running before it can report its calls.
    ASSERT_TRUE (waitUntilSpareLoaded());
    EXPECT_TRUE (takeSpareCalls().empty());

    // A queued call reaches the live views: the editor's and the spare.
    connection().eval ("window.ui.ping", {choc::value::Value (7)});
    // Taking calls returns those logged since the last take, so onUIOpened does not turn up again
    // here.
    const std::vector<std::string> ping{R"({"name": "ping", "args": [7]})"};
    EXPECT_EQ (takeCalls (second), ping);
    EXPECT_EQ (takeSpareCalls(), ping);
}

TEST_F (EditorFade, SetUILoadedWithoutAnArgumentFailsWhileHiddenAndIsIgnoredOnceShown)
{
    auto& opened = openEditor();
    const auto rejected = callInPage (opened, "juce_setUILoaded", "[]", "rejected");
    ASSERT_TRUE (rejected) << "the page's promise must be rejected";
    EXPECT_FALSE (opened.browser().isFading());

    auto answer = callInPage (opened, "juce_setUILoaded", "[false]");
    ASSERT_TRUE (answer);
    EXPECT_TRUE (answer->isVoid()) << "not wrapped: a bare null";
    EXPECT_GE (opened.browser().getAlpha(), 1.0f) << "false shows the page at once";

    // The same empty argument list that was rejected above now resolves, because the page is
    // already shown.
    answer = callInPage (opened, "juce_setUILoaded", "[]");
    ASSERT_TRUE (answer);
    EXPECT_TRUE (answer->isVoid());
}

TEST_F (EditorPageFunctions, WindowSizeFunctionsAnswerInAResponse)
{
    auto& opened = openEditor();

    auto answer = callInPage (opened, "juce_getWindowSize", "[]");
    ASSERT_TRUE (answer);
    EXPECT_EQ (choc::json::toString (*answer),
               R"({"status": "ok", "data": {"width": 400, "height": 300}})");

    // The fraction is cut off, not rounded: 640.7 becomes 640, where rounding would give 641.
    answer = callInPage (opened, "juce_setWindowSize", "[640.7, 480]");
    ASSERT_TRUE (answer);
    EXPECT_EQ (choc::json::toString (*answer), R"({"status": "ok", "data": null})");
    EXPECT_EQ (opened.editor->getBounds(), juce::Rectangle<int> (40, 40, 640, 480))
        << "the position kept, the size as given";

    answer = callInPage (opened, "juce_getWindowSize", "[]");
    EXPECT_EQ (choc::json::toString ((*answer)["data"]), R"({"width": 640, "height": 480})");

    // Both sides fall back to fixed values, 500 and 400, and not to the current 640 by 480.
    answer = callInPage (opened, "juce_setWindowSize", R"(["wide", {}])");
    EXPECT_EQ (opened.editor->getBounds().getWidth(), 500) << "what is no number falls back";
    EXPECT_EQ (opened.editor->getBounds().getHeight(), 400);

    // The promise still resolves, with the error inside the response. The missing second argument
    // stops the whole call, so the valid width of 320 is not applied either.
    answer = callInPage (opened, "juce_setWindowSize", "[320]");
    ASSERT_TRUE (answer);
    EXPECT_EQ (choc::json::toString (*answer),
               R"({"status": "error", "error": "Index out of range"})");
    EXPECT_EQ (opened.editor->getWidth(), 500);
}
