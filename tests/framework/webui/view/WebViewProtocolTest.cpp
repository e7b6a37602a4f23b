/*
 * Runs the call protocol between a page and native functions in a real view. Scripts evaluated in
 * the page call a function under a label; the native answer settles the call, and the test takes
 * the result by that label. Functions are bound through the connection, which also hands them to
 * views set up later, or directly on one view. That an answer stays away is shown by pumping
 * messages for a while, or by a later control call that does get one.
 */
#include "tests/framework/webui/ProtocolCases.h"
#include "tests/framework/webui/view/ViewTestSupport.h"

using view_tests::ViewFixture;
namespace value = choc::value;

namespace
{
using ProtocolInView = ViewFixture;

} // namespace

TEST_F (ProtocolInView, TheFirstCallInAPageHasIdTwo)
{
    webui_tests::bindProtocolFunctions (connection);
    auto& open = openView (false);
    const auto ready = open.reports->take ("ready");
    ASSERT_TRUE (ready);
    EXPECT_EQ ((*ready)["firstId"].castToInt64 (0), 2);
    EXPECT_EQ ((*ready)["fonts"].castToInt64 (0), 1) << "the fixture font did not load";
}

TEST_F (ProtocolInView, AnswersTheProtocolCasesAsTheRecordingConnectionDoes)
{
    webui_tests::bindProtocolFunctions (connection);
    auto& open = openView();

    // A name the page has a script for but the native side never bound.
    const auto cases = webui_tests::getProtocolCases();
    for (const auto& c : cases)
        if (c.expected.empty())
            open.view->evaluateJavascript (choc::ui::PageScripts::getBindingScript (c.function));

    // The calls are sent before the first answer is taken, so several can be open at once and
    // answers are told apart by description.
    for (const auto& c : cases)
        open.view->evaluateJavascript (
            ViewFixture::callScript (c.function, c.arguments, c.description));

    for (const auto& c : cases)
    {
        if (c.expected.empty())
            continue;
        const auto resolved = open.reports->takeSettled ("resolved", c.description);
        ASSERT_TRUE (resolved) << c.description;
        EXPECT_EQ (choc::json::toString (*resolved), c.expected) << c.description;
    }

    // Whatever was not answered by now stays pending.
    testing_support::pumpMessagesFor (300);
    // A call still waiting keeps an entry in _fnBindings, next to messageID, which the filter
    // leaves out. With two unanswered cases the count must therefore be 2.
    open.view->evaluateJavascript (R"(window.fixture_report ("pending",
        Object.keys (window._fnBindings).filter ((key) => key !== "messageID").length);)");
    const auto pending = open.reports->take ("pending");
    ASSERT_TRUE (pending);
    EXPECT_EQ (
        pending->castToInt64 (-1),
        std::count_if (cases.begin(), cases.end(), [] (auto& c) { return c.expected.empty(); }));
    for (const auto& c : cases)
        if (c.expected.empty())
        {
            // The wait is 0 because the loop has already run; this just looks at reports that have
            // come in.
            EXPECT_FALSE (open.reports->takeSettled ("resolved", c.description, 0))
                << c.description;
            EXPECT_FALSE (open.reports->takeSettled ("rejected", c.description, 0))
                << c.description;
        }
}

TEST_F (ProtocolInView, MessagesWithIdZeroOrBadShapesGetNoAnswer)
{
    webui_tests::bindProtocolFunctions (connection);
    auto& open = openView();

    open.view->evaluateJavascript (
        R"(window.fixture.post ({ id: 0, fn: "answer42", params: [] }, 0, "zero");)");
    open.view->evaluateJavascript (
        R"(window.fixture.post ({ id: 900, fn: 42, params: [] }, 900, "fn not text");)");
    open.view->evaluateJavascript (
        R"(window.webkit.messageHandlers.external.postMessage ("not json");)");
    // Neither this message nor the text before it carries a label, so the test sees their effect
    // only in the control call still being answered.
    open.view->evaluateJavascript (
        R"(window.webkit.messageHandlers.external.postMessage ({ id: 901 });)");
    open.view->evaluateJavascript (
        R"(window.fixture.post ({ id: 902, fn: "answer42", params: [] }, 902, "control");)");

    // The control message is answered, so the ones before it were read and dropped.
    ASSERT_TRUE (open.reports->takeSettled ("resolved", "control"));
    testing_support::pumpMessagesFor (200);
    EXPECT_FALSE (open.reports->takeSettled ("resolved", "zero", 0));
    EXPECT_FALSE (open.reports->takeSettled ("resolved", "fn not text", 0));
}

TEST_F (ProtocolInView, AViewSetUpLaterGetsEveryRecordedBindingInOrder)
{
    auto& early = openView();
    connection.bind ("late", [] (const value::ValueView&) { return value::Value ("late"); });
    early.view->evaluateJavascript (
        ViewFixture::callScript ("late", "[]", "bound into a live view"));
    const auto live = early.reports->takeSettled ("resolved", "bound into a live view");
    ASSERT_TRUE (live);
    // The value the function returned arrives in the data member of the answer.
    EXPECT_EQ ((*live)["data"].getString(), "late");

    connection.bind ("a", [] (const value::ValueView&) { return value::Value (1); });
    connection.bind ("b", [] (const value::ValueView&) { return value::Value (2); });
    // The second binding of a replaces the first, so a view set up afterwards must answer 3, not
    // 1.
    connection.bind ("a", [] (const value::ValueView&) { return value::Value (3); });

    auto& later = openView();
    for (const auto* fn : {"late", "a", "b"})
        later.view->evaluateJavascript (ViewFixture::callScript (fn, "[]", fn));

    EXPECT_EQ ((*later.reports->takeSettled ("resolved", "late"))["data"].getString(), "late");
    EXPECT_EQ ((*later.reports->takeSettled ("resolved", "a"))["data"].castToInt64 (0), 3);
    EXPECT_EQ ((*later.reports->takeSettled ("resolved", "b"))["data"].castToInt64 (0), 2);
}

TEST_F (ProtocolInView, ThrowsThatAreNotStdExceptionsRejectTheCall)
{
    auto& open = openView();
    // Bound on the view itself, past the connection, so the view has to deal with the throw. An
    // int is not a std::exception, and a handler for that type alone would miss it.
    open.view->bind ("direct_throw", [] (const value::ValueView&) -> value::Value { throw 7; });
    open.view->bind ("direct_error",
                     [] (const value::ValueView&) -> value::Value
                     { throw std::runtime_error ("no"); });

    testing::internal::CaptureStderr();
    open.view->evaluateJavascript (ViewFixture::callScript ("direct_throw", "[]", "int"));
    open.view->evaluateJavascript (ViewFixture::callScript ("direct_error", "[]", "std"));
    const auto rejectedInt = open.reports->takeSettled ("rejected", "int");
    const auto rejectedStd = open.reports->takeSettled ("rejected", "std");
    // Capturing ends after both rejections have been awaited, so output written before either of
    // them is included.
    const auto err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE (rejectedInt);
    EXPECT_TRUE (rejectedStd);
    EXPECT_EQ (std::count (err.begin(), err.end(), '\n'), 1) << err;
}
