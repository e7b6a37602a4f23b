/*
 * Joins a processor to the page shown in its editor and carries the page's values in and out of
 * presets. createPreset puts them into the base preset. loadPreset restores them at once on the
 * message thread; on another thread it queues them, and PageStateReceiver applies them at a later
 * timer tick. Both ways end in applyPageState, which replaces uiData when the preset holds page
 * values and then queues one page call per value on the connection.
 */
#include "framework/webui/WebProcessor.h"

#include "framework/webui/WebUIAttachment.h"
#include "framework/webui/WebUIPluginEditor.h"
#include "platform/choc/Error.h"

#include <iostream>

namespace palvex
{
namespace
{
constexpr const char* processorValueUpdated = "window.ui.processorValueUpdated";

// The message thread looks for page values handed over as often as the page gets its calls.
constexpr int receiveIntervalMs = WebUIConnection::deliveryIntervalMs;

/** The preset member holding the page's values: "uiData", else the older "webviewData". */
choc::value::ValueView findPageState (const choc::value::ValueView& data)
{
    if (data.hasObjectMember ("uiData"))
        return data["uiData"];
    if (data.hasObjectMember ("webviewData"))
        return data["webviewData"];
    // A void view, which applyPageState takes to mean that the present values stay.
    return {};
}
} // namespace

// The connection pointer has moved into the base by the time webConnection is set, so it is
// fetched back from there. webConnection has to be declared before devicesAttachment, which is
// built from it.
WebProcessor::WebProcessor (std::unique_ptr<UIConnection> connection,
                            const juce::String& parameterDeclarations,
                            const ParameterLoader& loader, const BusesProperties& ioLayouts)
    : ConnectedProcessor (std::move (connection), parameterDeclarations, loader, ioLayouts),
      webConnection (dynamic_cast<WebUIConnection&> (getUIConnection())),
      devicesAttachment (webConnection)
{
    webUIAttachment = std::make_unique<WebUIAttachment> (webConnection, *this);
    addUIAttachment (devicesAttachment);
    addUIAttachment (*webUIAttachment);
}

// Defined here because the header only declares WebUIAttachment, and destroying the unique_ptr
// needs the full type.
WebProcessor::~WebProcessor() = default;

juce::AudioProcessorEditor* WebProcessor::createEditor() { return new WebUIPluginEditor (*this); }

Preset WebProcessor::createPreset (const juce::String& name, bool dawState)
{
    auto preset = Processor::createPreset (name, dawState);
    preset.data.setMember ("uiData", uiData.getState (dawState));
    return preset;
}

void WebProcessor::loadPreset (Preset preset)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // A queued preset in the block: its data leaves for the message thread before the
        // base load, so the page's values cost the audio thread nothing.
        PendingPageState pending{std::move (preset.data), preset.dawState};
        Processor::loadPreset (std::move (preset));

        if (! pendingPageStates.try_enqueue (std::move (pending)))
            droppedPageStates.fetch_add (1);
        return;
    }

    // Passed as a copy, since the preset's data is still needed below.
    Processor::loadPreset (preset);

    if (! preset.data.isObject())
        throw choc::value::Error (choc::value::errors::notAnObject);

    applyPageState (preset.data, preset.dawState);
}

void WebProcessor::applyPageState (const choc::value::ValueView& data, bool dawState)
{
    if (const auto state = findPageState (data); ! state.isVoid())
        uiData = UIData::fromState (state, ! dawState);

    sendPageValues();
}

void WebProcessor::sendPageValues()
{
    for (const auto& [key, value] : uiData.getEntries())
        webConnection.eval (processorValueUpdated,
                            {choc::value::Value (key), choc::value::Value (value.value)});
}

WebProcessor::PageStateReceiver::PageStateReceiver (WebProcessor& processor) : owner (processor)
{
    startTimer (receiveIntervalMs);
}

// The receiver is the last member and so is destroyed first: the timer stops while the queue and
// uiData still exist.
WebProcessor::PageStateReceiver::~PageStateReceiver() { stopTimer(); }

void WebProcessor::PageStateReceiver::timerCallback()
{
    // Read and reset in one step, so a drop counted meanwhile is told at the next tick.
    if (const auto dropped = owner.droppedPageStates.exchange (0); dropped > 0)
        std::cerr << "Page values of " << dropped
                  << " presets loaded on the audio thread were dropped: too many at once\n";

    PendingPageState pending;
    while (owner.pendingPageStates.try_dequeue (pending))
    {
        // Caught for each preset, so that one bad preset does not hold back those queued behind
        // it.
        try
        {
            if (! pending.data.isObject())
                throw choc::value::Error (choc::value::errors::notAnObject);

            owner.applyPageState (pending.data, pending.dawState);
        }
        catch (const std::exception& e)
        {
            std::cerr << "The page values of a preset loaded on the audio thread were dropped: "
                      << e.what() << "\n";
        }
    }
}
} // namespace palvex
