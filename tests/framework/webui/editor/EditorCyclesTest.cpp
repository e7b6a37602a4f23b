#include "tests/framework/webui/editor/EditorTestSupport.h"

using editor_tests::EditorFixture;

namespace
{
using EditorCycles = EditorFixture;

int numEditorListeners (palvex::WebUIConnection& connection)
{
    return connection.getListeners().size();
}
} // namespace

// Run under AddressSanitizer as well: a view answering after its editor went, or a window
// callback outliving its component, shows there.
TEST_F (EditorCycles, TwentyOpenAndCloseCyclesLeaveNothingBehind)
{
    // The first editor makes the spare that every later one replaces.
    openEditor();
    closeEditor();
    const auto views = choc::ui::WebView::getNumLiveViews();
    const auto liveViews = connection().getNumLiveViews();
    ASSERT_EQ (numEditorListeners (connection()), 0);

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        auto& opened = openEditor (cycle % 4 == 0);
        EXPECT_EQ (numEditorListeners (connection()), 1);
        EXPECT_EQ (connection().getNumLiveViews(), liveViews + 1);

        // A busy page: calls in flight, a fade running, a resize and queued events, as the
        // editor goes.
        opened.view().evaluateJavascript ("window.fixture.chatter();");
        opened.view().evaluateJavascript ("window.fixture.call ('juce_setUILoaded', [true], 'x');");
        opened.editor->setSize (410 + cycle, 300);
        connection().eval ("window.ui.ping", {choc::value::Value (cycle)});
        testing_support::pumpMessagesFor (cycle % 3 == 0 ? 150 : 20);
        closeEditor();
        testing_support::pumpMessagesFor (10);

        EXPECT_EQ (numEditorListeners (connection()), 0) << "cycle " << cycle;
        EXPECT_EQ (choc::ui::WebView::getNumLiveViews(), views) << "cycle " << cycle;
        EXPECT_EQ (connection().getNumLiveViews(), liveViews) << "cycle " << cycle;
    }

    // The spare still works: the next editor shows its page at once.
    ASSERT_TRUE (waitUntilSpareLoaded());
    auto& last = openEditor();
    EXPECT_TRUE (last.reports->take ("answeredOpened"));
    EXPECT_TRUE (waitUntilShown (last));
}
