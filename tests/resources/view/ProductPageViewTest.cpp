// The product's embedded page in the real web view, against a few native answers: it loads its
// script, style sheet and font over the view's own scheme, reads the parameters, answers the
// editor's opening, and events reach it through the connection.
#include "framework/webui/BinaryDataAssetServer.h"
#include "framework/webui/WebUIConnection.h"
#include "platform/choc/Json.h"
#include "platform/webview/WebView.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace value = choc::value;

namespace
{
// An upper limit for a slow start of the web view, not a fixed delay.
constexpr int loadTimeoutMs = 20000;

// Serves the files compiled into the program, using the generated look-ups for their contents and
// their original names.
struct ProductPageServer : palvex::BinaryDataAssetServer
{
    ProductPageServer()
        : BinaryDataAssetServer (BinaryData::getNamedResource,
                                 BinaryData::getNamedResourceOriginalFilename)
    {
    }
};

// One parameter at its halfway default, with just enough fields for the page to show a control.
// The tests find it by its id, tone.
value::Value toneRecord()
{
    auto configs = value::createEmptyArray();
    configs.addArrayElement (value::createObject ("ParamConfig", "name", "default", "choices",
                                                  value::createEmptyArray()));
    return value::createObject ("param", "uid", "tone", "name", "tone", "value01", 0.5f,
                                "defaultVal01", 0.5f, "locked", false, "configIndex", 0,
                                "modTargetID", "tone", "jitter", 0.0f, "configs", configs);
}

// Loads the page against canned native functions and keeps a record of its calls. The server is
// declared before the connection, which is built on it, and so outlives it.
struct ProductPageInView : ::testing::Test
{
    testing_support::TempHome home;
    ProductPageServer server;
    palvex::WebUIConnection connection{server};
    std::shared_ptr<choc::ui::WebView> view;

    struct Call
    {
        std::string name;
        value::Value arguments;
    };
    std::vector<Call> calls;

    // Binds a function that records each call and returns the same result every time. The
    // arguments come as a view, so they are copied into a Value that can be read after the call
    // has ended.
    void answer (const std::string& name, value::Value result)
    {
        connection.bind (name,
                         [this, name, result] (const value::ValueView& args)
                         {
                             calls.push_back ({name, value::Value (args)});
                             return result;
                         });
    }

    void SetUp() override
    {
        // Everything is bound before a view exists, so the page finds an answer to its first
        // question.
        answer ("juce_getDefaultWindowSize",
                value::createObject ("WindowSize", "width", 800, "height", 646));
        auto records = value::createEmptyArray();
        records.addArrayElement (toneRecord());
        answer ("juce_getPluginParameters", records);
        answer ("juce_getDisplayValue",
                value::createObject ("displayValue", "value", "0", "suffix", ""));
        answer ("juce_Log", {});
        answer ("test_report", {});
    }

    void TearDown() override
    {
        // The view is null if a test stopped before making one. Otherwise it is detached while
        // both it and the connection are still alive.
        if (view != nullptr)
            connection.removeWebview (*view);
    }

    /** A view made and loaded in the background, as the connection's spare is. */
    void openInBackground()
    {
        view = connection.createWebView();
        connection.setupWebview (*view);
        // The page asks for a display value once it has the parameter list, so this call marks the
        // list as read.
        ASSERT_TRUE (waitForCall ("juce_getDisplayValue"))
            << "the page did not read the parameters";
    }

    size_t countOf (const std::string& name) const
    {
        return (size_t)std::count_if (calls.begin(), calls.end(),
                                      [&] (const Call& call) { return call.name == name; });
    }

    // count is a total over the whole test. To wait for a new call, take countOf first and pass
    // one more.
    bool waitForCall (const std::string& name, size_t count = 1)
    {
        return testing_support::pumpMessagesUntil ([&] { return countOf (name) >= count; },
                                                   loadTimeoutMs);
    }

    std::vector<std::string> logged() const
    {
        std::vector<std::string> lines;
        for (const auto& call : calls)
            if (call.name == "juce_Log")
                lines.push_back (call.arguments[0].castToType<std::string> (""));
        return lines;
    }

    /** Runs the script, which ends by calling test_report with one value, and returns it. */
    value::Value report (const std::string& script)
    {
        // Counted before the script runs, so an earlier report cannot end the wait.
        const auto before = countOf ("test_report");
        view->evaluateJavascript (script);
        EXPECT_TRUE (waitForCall ("test_report", before + 1)) << script;
        // Searches from the end for the newest report, as the page may have made other calls
        // since. If the wait timed out, the test is already marked as failed and an older value,
        // or an empty one, comes back.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == "test_report")
                return value::Value (it->arguments[0]);
        return {};
    }
};
} // namespace

TEST_F (ProductPageInView, ALoadedPageAnswersTheEditorsOpeningAndShowsAtOnce)
{
    openInBackground();
    testing_support::pumpMessagesFor (1000); // its first reads answered, it is ready

    std::vector<bool> shown;
    view->bind ("juce_setUILoaded",
                [&] (const value::ValueView& args)
                {
                    // The fallback is the opposite of what is expected, so an argument that is
                    // missing or not a bool fails the test. The loading test below turns it round
                    // for the same reason.
                    shown.push_back (args[0].castToBool (true));
                    return value::Value();
                });
    view->evaluateJavascript ("window.ui.onUIOpened();");
    ASSERT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return ! shown.empty(); }, loadTimeoutMs));
    // Time for a second call to arrive. The comparison wants exactly one, with false.
    testing_support::pumpMessagesFor (200);
    EXPECT_EQ (shown, std::vector<bool>{false});

    for (const auto& line : logged())
        EXPECT_EQ (line.find ("page error"), std::string::npos) << line;
}

TEST_F (ProductPageInView, APageStillLoadingWhenTheEditorOpensFadesInOnceReady)
{
    std::vector<bool> shown;
    view = connection.createWebView();
    // Bound between making the view and setting it up, so the page cannot report itself loaded
    // before there is something to hear it. That is also why openInBackground is not used here.
    view->bind ("juce_setUILoaded",
                [&] (const value::ValueView& args)
                {
                    shown.push_back (args[0].castToBool (false));
                    return value::Value();
                });
    connection.setupWebview (*view);
    ASSERT_TRUE (
        testing_support::pumpMessagesUntil ([&] { return ! shown.empty(); }, loadTimeoutMs));
    EXPECT_TRUE (shown.front());
    EXPECT_GE (countOf ("juce_getPluginParameters"), 1u) << "it reads the state before it shows";
}

TEST_F (ProductPageInView, EventsFromTheInstrumentReachThePage)
{
    openInBackground();
    // The page already asked for display values while loading, so only a further call shows that
    // the event arrived.
    const auto before = countOf ("juce_getDisplayValue");
    connection.eval ("window.ui.updateParameterState",
                     {value::Value ("tone"), value::Value (0.75f)});
    ASSERT_TRUE (waitForCall ("juce_getDisplayValue", before + 1));
    EXPECT_EQ (calls.back().arguments[0].castToType<std::string> (""), "tone");

    const auto ariaValue =
        report ("window.test_report (document.querySelector ('[data-param=tone] [role=slider]')"
                " .getAttribute ('aria-valuenow'));");
    // The event's 0.75 replaces the initial 0.5 and reaches the slider as a percentage.
    EXPECT_EQ (ariaValue.castToType<std::string> (""), "75");
}

TEST_F (ProductPageInView, ItsStyleSheetAndFontLoadFromTheEmbeddedFiles)
{
    openInBackground();
    const auto style =
        report ("window.test_report (getComputedStyle (document.body).backgroundColor);");
    // Without the style sheet the body would have the browser's transparent default.
    EXPECT_EQ (style.castToType<std::string> (""), "rgb(234, 229, 219)");
    // Loading a font is asynchronous, so the report is sent from the promise. The list is empty if
    // no font face matches, and -1 stands for a failed load; both fall short of the 1 expected
    // below.
    const auto faces = report ("document.fonts.load ('14px Rubik', 'quorlin').then ((faces) => "
                               "window.test_report (faces.length),"
                               " () => window.test_report (-1));");
    EXPECT_GE (faces.castToInt64 (0), 1) << "the Rubik font did not load";
}
