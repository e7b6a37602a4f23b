/*
 * Exercises the functions a view offers its page and the input it passes on from the host window.
 * Scripts call the key functions under a label, and the test takes the outcome from the view's
 * reports by that label; drags are sent straight to the view and read back as page calls. The last
 * test places the view in a real window and drives it with xdotool, so it needs a display.
 */
#include "tests/framework/webui/view/ViewTestSupport.h"

#include <juce_gui_extra/juce_gui_extra.h>

using view_tests::ViewFixture;
namespace value = choc::value;

namespace
{
using HostBindings = ViewFixture;

// Gives -1 if the program cannot be started, so a missing tool fails the comparison with 0. The
// wait, ten seconds at most, does not pump messages, so callers pump afterwards to see the effect
// of the input.
int runCommand (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    if (! process.start (arguments))
        return -1;
    process.waitForProcessToFinish (10000);
    return (int)process.getExitCode();
}
} // namespace

TEST_F (HostBindings, EnableKeyEventsReadsItsFlagLeniently)
{
    auto& open = openView();

    struct Case
    {
        const char* argument;
        bool expected;
    };
    // Numbers count as true unless zero, so 2.5 is true. Text is true when it says true or holds a
    // non-zero number, so "7" is true while "0" and "yes" are not; null and an object read as
    // false.
    const Case cases[] = {{"true", true},   {"false", false},   {"1", true},     {"0", false},
                          {"2.5", true},    {"\"true\"", true}, {"\"1\"", true}, {"\"7\"", true},
                          {"\"0\"", false}, {"\"yes\"", false}, {"null", false}, {"{}", false}};

    for (const auto& c : cases)
    {
        // Starts from the opposite setting, so a call that changes nothing cannot pass.
        open.view->setAcceptKeyEvents (! c.expected);
        open.view->evaluateJavascript (ViewFixture::callScript (
            "juce_enableKeyEvents", std::string ("[") + c.argument + "]", c.argument));
        const auto resolved = open.reports->takeSettled ("resolved", c.argument);
        ASSERT_TRUE (resolved) << c.argument;
        EXPECT_TRUE (resolved->isVoid())
            << "a bare null, not a Response: " << choc::json::toString (*resolved);
        EXPECT_EQ (open.view->getAcceptKeyEvents(), c.expected) << c.argument;
    }

    open.view->evaluateJavascript (
        ViewFixture::callScript ("juce_enableKeyEvents", "[]", "no argument"));
    EXPECT_TRUE (open.reports->takeSettled ("rejected", "no argument"));
}

TEST_F (HostBindings, KeyCallbacksResolveWithNullAndAreNotRecorded)
{
    auto& open = openView();
    for (const auto* fn : {"juce_onKeyDown", "juce_onKeyUp"})
    {
        open.view->evaluateJavascript (ViewFixture::callScript (fn, R"(["a"])", fn));
        const auto resolved = open.reports->takeSettled ("resolved", fn);
        ASSERT_TRUE (resolved) << fn;
        EXPECT_TRUE (resolved->isVoid()) << fn;
    }
    EXPECT_FALSE (open.view->getAcceptKeyEvents());
}

TEST_F (HostBindings, DraggedFilesReachThePageWithTheirPaths)
{
    auto& open = openView();
    open.view->sendFileDrag (choc::ui::WebView::FileDrag::enter, {"/tmp/a.sm2"});
    open.view->sendFileDrag (choc::ui::WebView::FileDrag::over, {"/tmp/a.sm2"});
    open.view->sendFileDragLeave();
    open.view->sendFileDrag (choc::ui::WebView::FileDrag::drop,
                             {"/tmp/one two.wav", "/tmp/\"x\".plvx"});

    const auto calls = waitForCalls (open, 4);
    ASSERT_EQ (calls.size(), 4u);
    // The paths travel as one argument that is itself an array, hence the double brackets.
    EXPECT_EQ (choc::json::toString (calls[0]),
               R"({"name": "handleDragEnter", "args": [["/tmp/a.sm2"]]})");
    EXPECT_EQ (choc::json::toString (calls[1]),
               R"({"name": "handleDragOver", "args": [["/tmp/a.sm2"]]})");
    EXPECT_EQ (choc::json::toString (calls[2]), R"({"name": "handleDragLeave", "args": []})");
    EXPECT_EQ (choc::json::toString (calls[3]),
               R"({"name": "handleDragDrop", "args": [["/tmp/one two.wav", "/tmp/\"x\".plvx"]]})");
}

namespace
{
// The view embedded in a real JUCE window, as the editor hosts it, for keys from xdotool.
struct EmbeddedView
{
    juce::Component window;
    std::unique_ptr<juce::XEmbedComponent> embedded;

    explicit EmbeddedView (choc::ui::WebView& view)
    {
        // With the window at the screen's origin, the click at 60, 20 lands that far into the
        // page.
        window.setBounds (0, 0, 400, 300);
        window.addToDesktop (0);
        window.setVisible (true);
        embedded = std::make_unique<juce::XEmbedComponent> (view.getViewHandle(), true, false);
        window.addAndMakeVisible (*embedded);
        embedded->setBounds (window.getLocalBounds());
        window.toFront (true);
        testing_support::pumpMessagesFor (300);
    }

    ~EmbeddedView()
    {
        // The embedding goes before the window that holds it. The view is only borrowed and must
        // outlive both.
        embedded.reset();
        window.removeFromDesktop();
    }
};

using KeysFromTheDisplay = ViewFixture;
} // namespace

TEST_F (KeysFromTheDisplay, EscapeAlwaysReachesThePageAndLettersOnlyOnceEnabled)
{
    auto& open = openView();
    EmbeddedView host (*open.view);

    // A click in the text field focuses it, as the user would.
    ASSERT_EQ (runCommand ({"xdotool", "mousemove", "--sync", "60", "20", "click", "1"}), 0);
    ASSERT_TRUE (open.reports->take ("focused", 5000)) << "the click did not reach the page";

    // Escape yields a down and an up call, two in total; a and b must neither add calls nor enter
    // the field.
    ASSERT_EQ (runCommand ({"xdotool", "key", "Escape", "type", "ab"}), 0);
    auto calls = waitForCalls (open, 2, 5000);
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (choc::json::toString (calls[0]), R"({"name": "onEscapeKeyDown", "args": []})");
    EXPECT_EQ (choc::json::toString (calls[1]), R"({"name": "onEscapeKeyUp", "args": []})");

    open.view->evaluateJavascript ("window.fixture.reportField();");
    EXPECT_EQ (open.reports->take ("field")->getString(), "");

    open.view->evaluateJavascript (
        ViewFixture::callScript ("juce_enableKeyEvents", "[true]", "on"));
    // Typing must wait for this answer, or the letters could arrive while the keys are still
    // disabled.
    ASSERT_TRUE (open.reports->takeSettled ("resolved", "on"));

    ASSERT_EQ (runCommand ({"xdotool", "type", "cd"}), 0);
    // The letters are in the field before Escape follows them: on a loaded machine the view
    // may take its time with each key.
    std::string field;
    // Asks up to 50 times with a wait of 200 ms each, about ten seconds, and stops as soon as both
    // letters are there.
    for (int attempt = 0; attempt < 50 && field != "cd"; ++attempt)
    {
        open.view->evaluateJavascript ("window.fixture.reportField();");
        if (const auto reported = open.reports->take ("field", 200))
            field = reported->getString();
    }
    EXPECT_EQ (field, "cd");
    ASSERT_EQ (runCommand ({"xdotool", "key", "Escape"}), 0);
    calls = waitForCalls (open, 2, 5000);
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (choc::json::toString (calls[0]), R"({"name": "onEscapeKeyDown", "args": []})");


    // Ctrl+A then Ctrl+C and Ctrl+V: the field's text, selected, copied and pasted over.
    for (const auto* keys : {"ctrl+a", "ctrl+c", "End", "ctrl+v"})
    {
        // End drops the selection and puts the caret behind the text, so pasting cd after cd gives
        // cdcd; with the selection kept, the paste would replace it and leave cd.
        ASSERT_EQ (runCommand ({"xdotool", "key", keys}), 0);
        testing_support::pumpMessagesFor (200);
    }
    open.view->evaluateJavascript ("window.fixture.reportField();");
    EXPECT_EQ (open.reports->take ("field")->getString(), "cdcd");

    ASSERT_EQ (runCommand ({"xdotool", "key", "ctrl+z"}), 0);
    testing_support::pumpMessagesFor (300);

    ASSERT_EQ (runCommand ({"xdotool", "key", "ctrl+shift+z"}), 0);
    testing_support::pumpMessagesFor (300);
    open.view->evaluateJavascript ("window.fixture.reportField();");
    EXPECT_EQ (open.reports->take ("field")->getString(), "cdcd");
}
