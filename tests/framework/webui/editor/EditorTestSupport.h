#pragma once

#include "framework/webui/BinaryDataAssetServer.h"
#include "framework/webui/WebUIPluginEditor.h"
#include "platform/choc/Json.h"
#include "platform/webview/WebView.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PageReports.h"
#include "tests/support/WebProcessorRig.h"

#include "EditorPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace editor_tests
{
using testing_support::loadTimeoutMs;
using testing_support::PageReports;

/** #2E7D32, the fixture page's colour. */
const juce::Colour pageColour (0xff2e7d32);

struct EditorPageServer : palvex::BinaryDataAssetServer
{
    EditorPageServer()
        : BinaryDataAssetServer (EditorPage::getNamedResource,
                                 EditorPage::getNamedResourceOriginalFilename)
    {
    }
};

/** Runs a command and gives its exit code. */
inline int runCommand (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    if (! process.start (arguments))
        return -1;
    process.waitForProcessToFinish (10000);
    return (int)process.getExitCode();
}

/** A screenshot of the whole display, as a user would see it. */
inline juce::Image takeScreenshot()
{
    const auto file = juce::File::createTempFile (".png");
    if (runCommand ({"import", "-window", "root", file.getFullPathName()}) != 0)
        return {};
    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}

/** Whether the colour on screen at that point is the given one, within a small tolerance. */
inline bool looksLike (juce::Colour seen, juce::Colour wanted)
{
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int)a - (int)b) <= 3; };
    return near (seen.getRed(), wanted.getRed()) && near (seen.getGreen(), wanted.getGreen()) &&
           near (seen.getBlue(), wanted.getBlue());
}

/** A web processor over the fixture page in a temporary home, whose editors the tests open on
    the display and close. */
struct EditorFixture : ::testing::Test
{
    EditorPageServer server;
    std::unique_ptr<testing_support::WebProcessorRig> rig;

    void SetUp() override { makeRig (false); }

    void TearDown() override
    {
        closeEditor();
        rig.reset();
    }

    void makeRig (bool productSizes)
    {
        closeEditor();
        rig.reset();
        rig = std::make_unique<testing_support::WebProcessorRig> (server, productSizes);
    }

    palvex::WebUIConnection& connection() { return rig->connection(); }

    struct OpenEditor
    {
        palvex::WebUIPluginEditor* editor = nullptr;
        std::unique_ptr<PageReports> reports = std::make_unique<PageReports>();

        palvex::ChocBrowserComponent& browser() { return editor->getBrowser(); }
        choc::ui::WebView& view() { return browser().getWebView(); }
    };

    std::optional<OpenEditor> open;

    /** Opens the processor's editor on screen, as a host does, with a reporter on its view. */
    OpenEditor& openEditor (bool waitForLoad = true)
    {
        closeEditor();
        auto* created = rig->processor->createEditorIfNeeded();
        auto& opened = open.emplace();
        opened.editor = dynamic_cast<palvex::WebUIPluginEditor*> (created);
        EXPECT_NE (opened.editor, nullptr);
        opened.reports->attach (opened.view());

        opened.editor->setTopLeftPosition (40, 40);
        opened.editor->addToDesktop (0);
        opened.editor->setVisible (true);

        if (waitForLoad)
        {
            EXPECT_TRUE (waitUntilLoaded (opened)) << "the fixture page did not load";
        }
        return opened;
    }

    void closeEditor()
    {
        if (open)
        {
            // As the plugin wrappers do.
            rig->processor->editorBeingDeleted (open->editor);
            delete open->editor;
            open.reset();
        }
    }

    /** Asks the editor's page whether it has loaded, until it has. */
    static bool waitUntilLoaded (OpenEditor& opened)
    {
        return waitUntilLoaded (opened.view(), *opened.reports);
    }

    static bool waitUntilLoaded (choc::ui::WebView& view, PageReports& reports)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)loadTimeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            view.evaluateJavascript ("window.fixture.reportState();");
            if (const auto state = reports.take ("state", 200);
                state && (*state)["loaded"].getBool())
                return true;
        }
        return false;
    }

    /** Waits until the spare's page has loaded in the background. */
    bool waitUntilSpareLoaded()
    {
        auto spare = connection().takeSpareView();
        PageReports spareReports;
        spareReports.attach (*spare);
        const auto loaded = waitUntilLoaded (*spare, spareReports);
        connection().setSpareView (std::move (spare));
        return loaded;
    }

    /** Calls a bound function in the editor's page; the settled value, or nothing. */
    static std::optional<choc::value::Value> callInPage (OpenEditor& opened, const std::string& fn,
                                                         const std::string& jsonArguments,
                                                         const std::string& outcome = "resolved")
    {
        static int counter = 0;
        const auto tag = fn + "#" + std::to_string (++counter);
        opened.view().evaluateJavascript (
            "window.fixture.call (" + choc::json::getEscapedQuotedString (fn) + ", " +
            jsonArguments + ", " + choc::json::getEscapedQuotedString (tag) + ");");
        return opened.reports->takeSettled (outcome, tag);
    }

    /** The window.ui calls the editor's page logged since the last take. */
    static std::vector<std::string> takeCalls (OpenEditor& opened)
    {
        testing_support::pumpMessagesFor (3 * palvex::WebUIConnection::deliveryIntervalMs);
        opened.view().evaluateJavascript ("window.fixture.reportCalls();");
        std::vector<std::string> calls;
        if (const auto reported = opened.reports->take ("calls"))
            for (const auto& call : *reported)
                calls.push_back (choc::json::toString (call));
        return calls;
    }

    /** The window.ui calls the spare's page logged so far, as JSON texts. */
    std::vector<std::string> takeSpareCalls()
    {
        testing_support::pumpMessagesFor (3 * palvex::WebUIConnection::deliveryIntervalMs);
        auto spare = connection().takeSpareView();
        PageReports spareReports;
        spareReports.attach (*spare);
        spare->evaluateJavascript ("window.fixture.reportCalls();");
        const auto reported = spareReports.take ("calls");
        connection().setSpareView (std::move (spare));

        std::vector<std::string> calls;
        EXPECT_TRUE (reported) << "the spare's page did not answer";
        if (reported)
            for (const auto& call : *reported)
                calls.push_back (choc::json::toString (call));
        return calls;
    }

    /** Waits until the page is shown in full (alpha 1, no fade running). */
    static bool waitUntilShown (OpenEditor& opened, int timeoutMs = loadTimeoutMs)
    {
        return testing_support::pumpMessagesUntil (
            [&] { return ! opened.browser().isFading() && opened.browser().getAlpha() >= 1.0f; },
            timeoutMs);
    }

    /** The colour on screen in the middle of the editor. */
    static juce::Colour colourInEditor (OpenEditor& opened)
    {
        testing_support::pumpMessagesFor (100);
        const auto shot = takeScreenshot();
        const auto centre = opened.editor->getScreenBounds().getCentre();
        return shot.isValid() ? shot.getPixelAt (centre.x, centre.y) : juce::Colour();
    }

    /** Whether the editor shows that colour on screen within a few seconds (a page shown
        still has to be drawn). */
    static bool showsColour (OpenEditor& opened, juce::Colour wanted)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (juce::Time::getMillisecondCounter() < deadline)
            if (looksLike (colourInEditor (opened), wanted))
                return true;
        return false;
    }
};
} // namespace editor_tests
