/*
 * Checks that views, their connection and its asset server can be destroyed in different orders
 * without leaving a view behind. Each test notes the number of live views, creates and destroys
 * some, and compares the number again. Where work may still be under way, messages are pumped
 * after the teardown so that it runs with the objects already gone.
 */
#include "tests/framework/webui/view/ViewTestSupport.h"

#include <memory>

using view_tests::ViewFixture;
namespace value = choc::value;

namespace
{
using ViewLifetime = ViewFixture;
}

TEST_F (ViewLifetime, ABoundFunctionThatDestroysItsViewGetsNoAnswer)
{
    const auto liveAtStart = choc::ui::WebView::getNumLiveViews();
    bool called = false;
    {
        auto& open = openView();
        connection.bind ("closeEditor",
                         [this, &open, &called] (const value::ValueView&)
                         {
                             called = true;
                             // The view is destroyed while its own call is running, so the value
                             // returned next has no page to go to.
                             closeView (open);
                             return value::Value (1);
                         });
        open.view->evaluateJavascript (R"(window.fixture.call ("closeEditor", [], "close");)");
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return called; }));
        EXPECT_EQ (open.view, nullptr);
        EXPECT_FALSE (open.reports->takeSettled ("resolved", "close", 300));
    }
    EXPECT_EQ (choc::ui::WebView::getNumLiveViews(), liveAtStart);
    EXPECT_EQ (connection.getNumLiveViews(), 0);
}

TEST_F (ViewLifetime, OwnerGoingWithRequestsInFlightIsClean)
{
    const auto liveAtStart = choc::ui::WebView::getNumLiveViews();

    // As the product owns them: the connection first, then its asset server; a view that
    // outlives both still has its page's requests outstanding.
    struct Owner
    {
        // Members are destroyed in reverse order, so the server goes before the connection that
        // was given its address.
        palvex::WebUIConnection connection;
        view_tests::FixtureServer server;
        // Only its address is taken here: the server is built right after.
        Owner() : connection (*std::addressof (server)) {}
    };

    std::shared_ptr<choc::ui::WebView> outliving;
    {
        Owner owner;
        outliving = owner.connection.createWebView();
        owner.connection.setupWebview (*outliving);

        // Declared after owner, so this pointer is released before it. The test pumps no messages
        // between set-up and removal, so loading is not awaited.
        auto destroyedWithOwner = owner.connection.createWebView();
        owner.connection.setupWebview (*destroyedWithOwner);
        owner.connection.removeWebview (*destroyedWithOwner);
        owner.connection.removeWebview (*outliving);
    }
    testing_support::pumpMessagesFor (1000);
    // Only the view held outside the block may remain, hence one more than at the start.
    EXPECT_EQ (choc::ui::WebView::getNumLiveViews(), liveAtStart + 1);

    outliving.reset();
    testing_support::pumpMessagesFor (300);
    EXPECT_EQ (choc::ui::WebView::getNumLiveViews(), liveAtStart);
}

TEST_F (ViewLifetime, ViewsComeAndGoWithoutLeavingAnyBehind)
{
    const auto liveAtStart = choc::ui::WebView::getNumLiveViews();
    for (int i = 0; i < 3; ++i)
    {
        auto& open = openView();
        connection.eval ("window.ui.hello", {value::Value (i)});
        // Waiting for the call shows that the page was running before its view is closed.
        EXPECT_EQ (waitForCalls (open, 1).size(), 1u);
        closeView (open);
    }
    EXPECT_EQ (choc::ui::WebView::getNumLiveViews(), liveAtStart);
}
