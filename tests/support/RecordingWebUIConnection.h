#pragma once

#include "framework/webui/WebUIConnection.h"
#include "tests/support/RecordingConnection.h"

namespace testing_support
{
/** A real WebUIConnection (views, spare, live list, delivery) that also hands every binding
    and every page call to a RecordingConnection, so tests without a display call the bound
    functions and read the queued calls as RecordingConnection gives them.

        RecordingWebUIConnection connection (assetServer);
        auto response = connection.recording.call ("juce_getDefaultWindowSize");
        for (const auto& call : connection.recording.takeEvaluatedCalls()) ...
*/
class RecordingWebUIConnection : public palvex::WebUIConnection
{
  public:
    explicit RecordingWebUIConnection (AssetServer& assetServer) : WebUIConnection (assetServer) {}

    void bind (const std::string& name, BoundFunction&& function) override;
    void eval (const std::string& functionName,
               const std::vector<choc::value::Value>& arguments) override;
    int addRealtimeEventKind (RealtimeFormatter formatter) override;
    void removeRealtimeEventKind (int kind) override;
    bool evalRealtime (const palvex::RealtimeEvent& event) noexcept override;

    RecordingConnection recording;
};
} // namespace testing_support
