/*
 * Lets the page edit the modulation matrix directly but answers its questions from copies the
 * timer makes on the message thread. News of an edit passes through two flags: the listener
 * callback sets the first, the audio thread moves it to the second after a block, and the timer
 * takes that one, copies the matrix and tells the page. Recent-voice news does not wait for the
 * timer.
 */
#include "framework/webui/ModMatrixAttachment.h"

#include "framework/webui/PageArguments.h"

#include <algorithm>

namespace palvex
{
namespace
{
namespace events
{
constexpr const char* modMatrixUpdated = "window.ui.modMatrixUpdated";
constexpr const char* onRecentVoiceUpdated = "window.ui.onRecentVoiceUpdated";
} // namespace events

using Arguments = choc::value::ValueView;

// Writes "global" and one member per active voice, keyed by its number: voices 0 and 3 give
// "global", "0" and "3". Numbers outside 0 to numVoices - 1 are left out, since each is used as an
// index into voiceValues.
template <typename ValueType> choc::value::Value getValuesState (const ValueType& value)
{
    auto values = choc::value::createObject ("Values", "global", value.globalValue);
    for (const auto voice : value.activeVoices)
        if (voice >= 0 && voice < ModMatrix::numVoices)
            values.addMember (std::to_string (voice), value.voiceValues[(size_t)voice]);
    return values;
}

/** A time in milliseconds from the page: a negative one is no time at all. */
float getTimeMs (const Arguments& args, std::size_t index)
{
    // getFloat throws for a position the array lacks, so presence is checked first; a missing time
    // and -5 both give 0.
    return PageArguments::has (args, index)
               ? std::max (0.0f, PageArguments::getFloat (args, index, 0.0f))
               : 0.0f;
}
} // namespace

ModMatrixAttachment::ModMatrixAttachment (UIConnection& uiConnection, ModMatrix& modMatrix)
    : UIAttachment (uiConnection), matrix (modMatrix)
{
    // The kind is registered before the matrix can call back, since OnRecentVoiceUpdated puts it
    // on its events.
    recentVoiceKind = connection.addRealtimeEventKind (
        [] (const RealtimeEvent& event) {
            return PageCall{events::onRecentVoiceUpdated, {choc::value::Value (event.index)}};
        });
    matrix.addListener (this);
    startTimer (timerIntervalMs);
}

ModMatrixAttachment::~ModMatrixAttachment()
{
    // The listener is removed first, so the matrix stops reporting voices before their event kind
    // is withdrawn.
    matrix.removeListener (this);
    connection.removeRealtimeEventKind (recentVoiceKind);
    stopTimer();
}

void ModMatrixAttachment::addBindings()
{
    connection.bind ("juce_updateModulation",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         // The two IDs and the depth must be present, or reading them throws
                         // before the matrix is touched. The last three are optional: "a", "b" and
                         // 0.5 alone give 0 ms attack, 0 ms release and bipolar false.
                         const auto sourceID = PageArguments::getText (args, 0);
                         const auto targetID = PageArguments::getText (args, 1);
                         const auto depth = PageArguments::getFloat (args, 2, 0.0f);
                         const auto attackMS = getTimeMs (args, 3);
                         const auto releaseMS = getTimeMs (args, 4);
                         const auto bipolar = PageArguments::has (args, 5) &&
                                              PageArguments::getBool (args, 5, false);
                         matrix.setConnection (sourceID, targetID, depth, attackMS, releaseMS,
                                               bipolar);
                         return {};
                     });

    connection.bind ("juce_removeModulation",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         const auto sourceID = PageArguments::getText (args, 0);
                         const auto targetID = PageArguments::getText (args, 1);
                         matrix.removeConnection (sourceID, targetID);
                         return {};
                     });

    connection.bind ("juce_getModMatrix",
                     [this] (const Arguments&) -> choc::value::Value
                     { return connections.getState(); });

    connection.bind ("juce_getSourceValues",
                     [this] (const Arguments&) -> choc::value::Value
                     { return getSourceValuesState(); });

    connection.bind ("juce_getTargetValues",
                     [this] (const Arguments&) -> choc::value::Value
                     { return getTargetValuesState(); });
}

void ModMatrixAttachment::processCallback() noexcept
{
    // Taking the flag in one exchange keeps an edit reported just afterwards for the next block.
    if (changedFlag.exchange (false))
        sendFlag.store (true);
    blocksRun.fetch_add (1);
}

void ModMatrixAttachment::OnMatrixUpdated() { changedFlag.exchange (true); }

void ModMatrixAttachment::OnRecentVoiceUpdated (size_t voice)
{
    const auto index = (std::int32_t) (std::uint32_t)voice;
    // Other threads take the event path below, which fills in numbers only; this direct call
    // builds a choc value and an argument list.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        connection.eval (events::onRecentVoiceUpdated, {choc::value::Value (index)});
        return;
    }

    RealtimeEvent event;
    event.kind = recentVoiceKind;
    event.index = index;
    connection.evalRealtime (event);
}

void ModMatrixAttachment::timerCallback()
{
    // A send flag seen here was set after the edit it announces, which this message thread
    // made before this tick: a snapshot taken now holds it.
    const auto shouldSend = sendFlag.exchange (false);
    // The count is read before the copy is made, so a block that ends during the copy still
    // differs from blocksAtSnapshot on the next tick and brings a new snapshot. Going from 10 to
    // 13 blocks costs one snapshot, not three.
    const auto blocks = blocksRun.load();
    if (shouldSend || blocks != blocksAtSnapshot)
    {
        blocksAtSnapshot = blocks;
        takeSnapshot();
    }

    // Sent after the snapshot, so the event carries the new list and not the one from an earlier
    // tick.
    if (shouldSend)
        connection.eval (events::modMatrixUpdated, {connections.getState()});
}

void ModMatrixAttachment::takeSnapshot()
{
    // One read scope spans all three copies and ends with the function.
    const ModMatrix::ReadScope snapshot (matrix);
    connections = snapshot->getSerializedMatrix();
    sourceValues = snapshot->getSourceValues();
    targetValues = snapshot->getTargetValues();
}

choc::value::Value ModMatrixAttachment::getSourceValuesState() const
{
    auto state = choc::value::createObject ("");
    for (const auto& [id, source] : sourceValues)
        state.addMember (id, choc::value::createObject ("SourceValue", "bipolar", source.bipolar,
                                                        "type", (std::int32_t)source.type, "name",
                                                        source.name, "values",
                                                        getValuesState (source)));
    return state;
}

choc::value::Value ModMatrixAttachment::getTargetValuesState() const
{
    auto state = choc::value::createObject ("");
    for (const auto& [id, target] : targetValues)
        state.addMember (id, choc::value::createObject ("TargetValue", "name", target.name,
                                                        "values", getValuesState (target)));
    return state;
}
} // namespace palvex
