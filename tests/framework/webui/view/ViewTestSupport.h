#pragma once

#include "framework/webui/BinaryDataAssetServer.h"
#include "framework/webui/WebUIConnection.h"
#include "platform/choc/Json.h"
#include "platform/webview/WebView.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PageReports.h"
#include "tests/support/TempDir.h"

#include "FixturePage.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace view_tests
{
using testing_support::loadTimeoutMs;

/** Serves the fixture page from its own embedded table. */
struct FixtureServer : palvex::BinaryDataAssetServer
{
    FixtureServer()
        : BinaryDataAssetServer (FixturePage::getNamedResource,
                                 FixturePage::getNamedResourceOriginalFilename)
    {
    }
};

using testing_support::PageReports;

/** A connection over the fixture page, in a temporary home, with views made as the editor
    makes them. */
struct ViewFixture : ::testing::Test
{
    testing_support::TempHome home;
    FixtureServer server;
    palvex::WebUIConnection connection{server};

    struct OpenView
    {
        std::shared_ptr<choc::ui::WebView> view;
        std::unique_ptr<PageReports> reports = std::make_unique<PageReports>();
    };

    std::list<OpenView> views; // a list: tests hold references to earlier views

    void TearDown() override
    {
        for (auto& open : views)
            if (open.view != nullptr)
                connection.removeWebview (*open.view);
        views.clear();
    }

    /** Creates and sets up a view; waits for its page to load unless told not to. */
    OpenView& openView (bool waitForLoad = true)
    {
        auto& open = views.emplace_back();
        open.view = connection.createWebView();
        open.reports->attach (*open.view);
        connection.setupWebview (*open.view);

        if (waitForLoad)
        {
            const auto ready = open.reports->take ("ready");
            EXPECT_TRUE (ready) << "the fixture page did not load";
        }
        return open;
    }

    void closeView (OpenView& open)
    {
        connection.removeWebview (*open.view);
        open.view.reset();
    }

    /** Every window.ui call the page logged until now, after the connection's next deliveries. */
    static std::vector<choc::value::Value> takeCalls (OpenView& open)
    {
        open.view->evaluateJavascript ("window.fixture.reportCalls();");
        std::vector<choc::value::Value> calls;
        if (const auto reported = open.reports->take ("calls"))
            for (const auto& call : *reported)
                calls.emplace_back (call);
        return calls;
    }

    /** Collects logged window.ui calls until there are at least that many, or time runs out. */
    static std::vector<choc::value::Value> waitForCalls (OpenView& open, size_t count,
                                                         int timeoutMs = loadTimeoutMs)
    {
        std::vector<choc::value::Value> calls;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (calls.size() < count && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            testing_support::pumpMessagesFor (2 * palvex::WebUIConnection::deliveryIntervalMs);
            for (auto& call : takeCalls (open))
                calls.push_back (std::move (call));
        }
        return calls;
    }

    /** Script that calls a bound page function and reports how it settles, under the tag. */
    static std::string callScript (const std::string& fn, const std::string& jsonArguments,
                                   const std::string& tag)
    {
        return "window.fixture.call (" + quoted (fn) + ", " + jsonArguments + ", " + quoted (tag) +
               ");";
    }

    static std::string quoted (const std::string& text)
    {
        return choc::json::getEscapedQuotedString (text);
    }
};
} // namespace view_tests
