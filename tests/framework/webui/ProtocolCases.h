#pragma once

#include "framework/webui/UIConnection.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace webui_tests
{
/** The page-call cases every answering side must give alike: the recording connection, a
    real view, and the page script in a browser. */
struct ProtocolCase
{
    std::string description;
    std::string function;  // the name the page calls
    std::string arguments; // JSON array
    std::string expected;  // the resolved value as compact JSON; empty: no answer at all
};

/** Binds the cases' functions: "answer42", "boom" (throws std::runtime_error "boom"),
    "nothing" (void), "echo" (its arguments), and "twice", bound first to answer 1, then 2. */
inline void bindProtocolFunctions (palvex::UIConnection& connection)
{
    connection.bind ("answer42",
                     [] (const choc::value::ValueView&) { return choc::value::Value (42); });
    connection.bind ("boom",
                     [] (const choc::value::ValueView&) -> choc::value::Value
                     { throw std::runtime_error ("boom"); });
    connection.bind ("nothing",
                     [] (const choc::value::ValueView&) { return choc::value::Value(); });
    connection.bind ("echo",
                     [] (const choc::value::ValueView& args) { return choc::value::Value (args); });
    connection.bind ("twice",
                     [] (const choc::value::ValueView&) { return choc::value::Value (1); });
    connection.bind ("twice",
                     [] (const choc::value::ValueView&) { return choc::value::Value (2); });
}

inline std::vector<ProtocolCase> getProtocolCases()
{
    return {
        {"a value is the data of an ok response", "answer42", "[]",
         R"({"status": "ok", "data": 42})"},
        {"a std::exception is an error response", "boom", "[]",
         R"({"status": "error", "error": "boom"})"},
        {"a void result is null data", "nothing", "[]", R"({"status": "ok", "data": null})"},
        {"arguments arrive as one array", "echo", R"([1, "two", {"three": 3}])",
         R"({"status": "ok", "data": [1, "two", {"three": 3}]})"},
        {"text survives intact", "echo", "[\"\\u2028\\u0001\\u00e9\"]",
         "{\"status\": \"ok\", \"data\": [\"\\u2028\\u0001\xc3\xa9\"]}"},
        {"the later of two bindings answers", "twice", "[]", R"({"status": "ok", "data": 2})"},
        {"an unknown function gets no answer", "notBound", "[]", ""},
    };
}
} // namespace webui_tests
