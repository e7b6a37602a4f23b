/*
 * Carries MIDI from the audio thread to the page in two stages. queueMidi copies short messages
 * into a queue; the timer drains it into keyboardState, whose listener calls send single notes,
 * and one list of the held notes follows. The velocity curves are fetched when a tick first needs
 * them and dropped at its end, so all notes of a tick go through the same curves.
 */
#include "instrument/KeyboardStateAttachment.h"

#include <iostream>

KeyboardStateAttachment::KeyboardStateAttachment (palvex::UIConnection& uiConnection,
                                                  sampler2::Sampler& s)
    : UIAttachment (uiConnection), sampler (s)
{
    startTimer (timerIntervalMs);
    keyboardState.addListener (this);
}

KeyboardStateAttachment::~KeyboardStateAttachment()
{
    keyboardState.removeListener (this);
    stopTimer();
}

void KeyboardStateAttachment::queueMidi (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        // The bytes array holds three: a longer message would be written past its end.
        if (metadata.numBytes <= 0 || metadata.numBytes > 3)
            continue;
        QueuedMessage message{{0, 0, 0}, (std::uint8_t)metadata.numBytes, metadata.samplePosition};
        for (int i = 0; i < metadata.numBytes; ++i)
            message.bytes[i] = metadata.data[i];
        // try_enqueue fails on a full queue where enqueue would allocate. The count orders no
        // other data, so relaxed is enough.
        if (! midiQueue.try_enqueue (message))
            numDropped.fetch_add (1, std::memory_order_relaxed);
    }
}

void KeyboardStateAttachment::timerCallback()
{
    // Nothing calls the timer back to hear of a failure: it is told here, and the next tick
    // starts afresh.
    try
    {
        handleQueuedMessages();
    }
    catch (const std::exception& e)
    {
        std::cerr << "On-screen keyboard: " << e.what() << std::endl;
    }
    // Reached after a failure too, so that the next tick never works with this tick's curves.
    tickCurves.reset();
    reportDrops();
}

void KeyboardStateAttachment::handleQueuedMessages()
{
    bool anyTaken = false;
    QueuedMessage queued;
    while (midiQueue.try_dequeue (queued))
    {
        anyTaken = true;
        // The time stamp is a position within its own block and starts again with the next one.
        // The order across blocks is the queue's.
        keyboardState.processMidiMessage (
            juce::MidiMessage (queued.bytes, queued.size, (double)queued.samplePosition));
    }
    if (anyTaken)
        sendUpdate();
}

void KeyboardStateAttachment::reportDrops()
{
    // The total only grows, so the difference is what is new: 12 after a reported 5 tells of 7.
    const auto dropped = numDropped.load();
    if (dropped == numDropsReported)
        return;
    std::cerr << "On-screen keyboard: " << (dropped - numDropsReported)
              << " MIDI messages dropped: the queue was full" << std::endl;
    numDropsReported = dropped;
}

void KeyboardStateAttachment::onNoteOn (int note, palvex::KeyboardState::NoteState state)
{
    connection.eval ("window.ui.noteOn",
                     {choc::value::createInt32 (note), getStateWithCurves (state)});
}

void KeyboardStateAttachment::onNoteOff (int note, palvex::KeyboardState::NoteState state)
{
    connection.eval ("window.ui.noteOff",
                     {choc::value::createInt32 (note), getStateWithCurves (state)});
}

const KeyboardStateAttachment::Curves& KeyboardStateAttachment::getCurves()
{
    // All notes off evaluates 128 notes: the curves are copied once for the whole tick.
    if (! tickCurves.has_value())
        tickCurves = Curves{sampler.copyVelocityCurve(),
                            sampler.mappingManager.getCurrentState().velocityCurve};
    return *tickCurves;
}

choc::value::Value
KeyboardStateAttachment::getStateWithCurves (palvex::KeyboardState::NoteState state)
{
    const auto& curves = getCurves();
    const auto preSampler = curves.instrument.getValue (state.initialVelocity);
    // The curves are chained: the mapping's curve takes what the instrument's curve gave, not the
    // velocity as received.
    const auto velocity = curves.mapping->getValue (preSampler);
    return choc::value::createObject ("NoteState", "pressedState", (std::int32_t)state.pressedState,
                                      "initialVelocity", state.initialVelocity,
                                      "preSamplerVelocity", preSampler, "velocity", velocity);
}

void KeyboardStateAttachment::sendUpdate()
{
    auto held = choc::value::createEmptyArray();
    for (int note = 0; note < palvex::KeyboardState::numNotes; ++note)
    {
        const auto& state = keyboardState.noteStates[(std::size_t)note];
        if (state.pressedState != palvex::KeyboardState::off)
            held.addArrayElement (choc::value::createObject (
                "NoteState", "note", (std::int32_t)note, "state", getStateWithCurves (state)));
    }
    connection.eval ("window.ui.notesChanged", {held});
}
