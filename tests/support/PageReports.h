#pragma once

#include "platform/choc/Value.h"
#include "platform/webview/WebView.h"
#include "tests/support/MessageLoop.h"

#include <optional>
#include <string>
#include <vector>

namespace testing_support
{
/** How long a test waits for a page to load or answer. */
constexpr int loadTimeoutMs = 20000;

/** What one view's page reported through "fixture_report", in order. */
struct PageReports
{
    struct Report
    {
        std::string what;
        choc::value::Value value;
    };

    std::vector<Report> received;

    /** Binds "fixture_report" straight on the view, as the host's own functions are. */
    void attach (choc::ui::WebView& view)
    {
        view.bind ("fixture_report",
                   [this] (const choc::value::ValueView& args)
                   {
                       received.push_back (
                           {args[0].castToType<std::string> (""), choc::value::Value (args[1])});
                       return choc::value::Value();
                   });
    }

    /** Waits for the next report of that kind not yet taken, and takes it. */
    std::optional<choc::value::Value> take (const std::string& what, int timeoutMs = loadTimeoutMs)
    {
        std::optional<choc::value::Value> found;
        testing_support::pumpMessagesUntil (
            [&]
            {
                for (auto it = received.begin(); it != received.end(); ++it)
                {
                    if (it->what == what)
                    {
                        found = it->value;
                        received.erase (it);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    /** The settled call with this tag, as {"tag", "value"}, or nothing while pending. */
    std::optional<choc::value::Value>
    takeSettled (const std::string& outcome, const std::string& tag, int timeoutMs = loadTimeoutMs)
    {
        std::optional<choc::value::Value> found;
        testing_support::pumpMessagesUntil (
            [&]
            {
                for (auto it = received.begin(); it != received.end(); ++it)
                {
                    if (it->what == outcome && it->value["tag"].castToType<std::string> ("") == tag)
                    {
                        found = choc::value::Value (it->value["value"]);
                        received.erase (it);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
};

} // namespace testing_support
