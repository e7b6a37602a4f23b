#pragma once

#include "framework/webui/PageCallQueue.h"
#include "framework/webui/UIConnection.h"
#include "framework/webui/WebUIConnection.h"

#include <map>
#include <string>
#include <vector>

namespace testing_support
{
/** A connection with no web view that answers the page as a view does: bound functions are
    wrapped with the real WebUIConnection::wrapFn, calls go through the view's message
    handling (choc::ui::PageScripts), and page calls are queued and delivered in the order
    the real connection delivers them, real-time events included.

        RecordingConnection connection;
        attachment.addBindings();                                 // binds through it
        auto response = connection.call ("juce_getValue", R"(["gain"])");
        EXPECT_EQ (response["status"].getString(), "ok");
        for (const auto& call : connection.takeEvaluatedCalls())  // "window.ui.x(1,2);"
            ...

    Message thread only, apart from eval and evalRealtime.
*/
class RecordingConnection : public palvex::UIConnection
{
  public:
    struct EvaluatedCall
    {
        std::string text;             // as the page evaluates it: "window.ui.f(1,\"a\");"
        std::string functionName;     // "window.ui.f"
        choc::value::Value arguments; // an array
    };

    /** What the page's promise gets from one posted message. */
    struct Answer
    {
        enum class Kind
        {
            none,
            resolved,
            rejected
        };

        Kind kind = Kind::none;
        choc::value::Value value; // the resolved value
        std::string script;       // the script the view would evaluate; empty for none
    };

    explicit RecordingConnection (
        std::size_t realtimeCapacity = palvex::WebUIConnection::defaultRealtimeCapacity);

    void bind (const std::string& name, BoundFunction&& function) override;
    void eval (const std::string& functionName,
               const std::vector<choc::value::Value>& arguments) override;
    int addRealtimeEventKind (RealtimeFormatter formatter) override;
    void removeRealtimeEventKind (int kind) override;
    bool evalRealtime (const palvex::RealtimeEvent& event) noexcept override;

    /** Every name bound so far, in order, duplicates kept. */
    std::vector<std::string> getBoundNames() const;
    bool isBound (const std::string& name) const;

    /** Calls the page function with the arguments given as a JSON array text, as the page
        does (a fresh call id each time, from 2), and returns what the promise resolves with:
        a "Response" for anything bound through a connection. Throws std::runtime_error when
        the page would get no answer or a rejection. */
    choc::value::Value call (const std::string& name, const std::string& jsonArguments = "[]");

    /** The "data" of a call that must answer "ok" (a test failure otherwise). */
    choc::value::Value callOk (const std::string& name, const std::string& jsonArguments = "[]");

    /** The "error" of a call that must answer "error" (a test failure otherwise). */
    std::string callError (const std::string& name, const std::string& jsonArguments = "[]");

    /** Posts a message text as the page's script does, and gives the page's answer. */
    Answer post (const std::string& messageText);

    /** The next call id the page would use. */
    std::int64_t getNextCallId() const noexcept { return lastCallId + 1; }

    /** The page calls queued since the last take, in the order the page would run them. */
    std::vector<EvaluatedCall> takeEvaluatedCalls();

    /** The texts of the page calls queued since the last take, in delivery order. */
    std::vector<std::string> takeCallTexts();

    /** Turns a delivered call text back into its name and arguments. */
    static EvaluatedCall parseCallText (const std::string& text);

  private:
    std::vector<std::string> boundNames;
    std::map<std::string, BoundFunction> functions;
    palvex::PageCallQueue pageCalls;
    std::int64_t lastCallId = 1;
};
} // namespace testing_support
