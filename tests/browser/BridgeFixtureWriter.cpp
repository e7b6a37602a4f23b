// Writes the init script for the bridge's browser test: the page scripts of the protocol
// cases' names, and a stand-in for the message handler "external" that answers each case
// with the script the native side gives for it (through the recording connection, which
// answers as a view does).
//
//   browser_bridge_fixture OUTPUT.js

#include "tests/framework/webui/ProtocolCases.h"
#include "tests/support/RecordingConnection.h"

#include "platform/choc/Json.h"
#include "platform/webview/PageScripts.h"

#include <fstream>
#include <iostream>
#include <set>

namespace value = choc::value;

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "Usage: browser_bridge_fixture OUTPUT.js" << std::endl;
        return 2;
    }

    testing_support::RecordingConnection connection;
    webui_tests::bindProtocolFunctions (connection);

    // The page makes its calls in case order, so their ids are known: 2, 3, ...
    auto cases = value::createEmptyArray();
    std::set<std::string> names;
    for (const auto& c : webui_tests::getProtocolCases())
    {
        const auto id = connection.getNextCallId();
        const auto params = choc::json::parse (c.arguments);
        auto message = value::createObject ("");
        message.setMember ("id", id);
        message.setMember ("fn", c.function);
        message.setMember ("params", params);

        const auto answer = connection.post (choc::json::toString (message));

        auto entry = value::createObject ("");
        entry.setMember ("description", c.description);
        entry.setMember ("id", id);
        entry.setMember ("fn", c.function);
        entry.setMember ("params", params);
        entry.setMember ("answer", answer.script);
        entry.setMember ("expected", c.expected);
        cases.addArrayElement (entry);
        names.insert (c.function);
    }

    std::string script = "window.__bridge = { posted: [], cases: " + choc::json::toString (cases) +
                         " };\n"
                         "window.webkit = { messageHandlers: { external: { postMessage (text) {\n"
                         "  window.__bridge.posted.push (text);\n"
                         "  const message = JSON.parse (text);\n"
                         "  const known = window.__bridge.cases.find ((c) => c.id === message.id "
                         "&& c.fn === message.fn);\n"
                         "  if (known && known.answer)\n"
                         "    setTimeout (() => (0, eval) (known.answer), 0);\n"
                         "} } } };\n";
    for (const auto& name : names)
        script += choc::ui::PageScripts::getBindingScript (name);

    std::ofstream out (argv[1], std::ios::binary);
    out << script;
    if (! out)
    {
        std::cerr << "Cannot write " << argv[1] << std::endl;
        return 1;
    }
    return 0;
}
