/*
 * Notes down the sub-block renders and MIDI events a sampler is given, then passes each on to the
 * real sampler, so a test can compare them with an expected list. Expected entries come from
 * eventCall and renderCall, recorded ones from the two overrides. With checkLock set, each call
 * also finds out whether the note state lock is held at that moment.
 */
#pragma once

#include "engine/sampler/Sampler.h"

#include <thread>
#include <vector>

namespace render_test
{
/** What the driver asked of a sampler: a sub-block render or a MIDI event. */
struct Call
{
    bool isRender = false;
    int start = 0, length = 0;      // a render's stretch of the block
    juce::MidiMessage message;      // an event
    juce::int64 renderedBefore = 0; // samples rendered in earlier calls, all blocks counted

    // renderedBefore is left out, so an expected call need not state it. Events compare by their
    // description text, which holds no time stamp.
    bool operator== (const Call& other) const
    {
        return isRender == other.isRender && start == other.start && length == other.length &&
               (isRender || message.getDescription() == other.message.getDescription());
    }
};

inline std::ostream& operator<< (std::ostream& os, const Call& c)
{
    if (c.isRender)
        return os << "render " << c.start << "+" << c.length;
    return os << "event " << c.message.getDescription();
}

inline Call eventCall (const juce::MidiMessage& message)
{
    Call call;
    call.message = message;
    return call;
}

inline Call renderCall (int start, int length)
{
    Call call;
    call.isRender = true;
    call.start = start;
    call.length = length;
    return call;
}

/** A real sampler that records the calls the driver makes and what held at each. */
class RecordingSampler : public sampler2::Sampler
{
  public:
    void handleMidiEvent (const juce::MidiMessage& m) override
    {
        Call call;
        call.message = m;
        record (call);
        // Read before the base class handles the event, so it shows what the event met. Renders
        // add nothing here, so indexes count events, not calls.
        stopPendingAtEvents.push_back (stopVoicesRequested.load());
        Sampler::handleMidiEvent (m);
    }

    void renderNextSubBlock (juce::AudioBuffer<float>& output, int start, int length) override
    {
        Call call;
        call.isRender = true;
        call.start = start;
        call.length = length;
        record (call);
        // Raised after record, so renderedBefore leaves out the stretch about to be rendered.
        renderedSamples += length;
        Sampler::renderNextSubBlock (output, start, length);
    }
    using Sampler::renderNextSubBlock;

    std::vector<Call> calls;
    std::vector<bool> stopPendingAtEvents;
    bool checkLock = false;
    int callsWithoutLock = 0;

  private:
    void record (Call call)
    {
        call.renderedBefore = renderedSamples;
        calls.push_back (call);
        if (checkLock)
        {
            bool takenElsewhere = false;
            // Another thread has to try, since a re-entrant lock would let its own holder in
            // again.
            std::thread other (
                [&]
                {
                    takenElsewhere = getNoteStateLock().tryEnter();
                    if (takenElsewhere)
                        getNoteStateLock().exit();
                });
            other.join();
            callsWithoutLock += takenElsewhere ? 1 : 0;
        }
    }

    juce::int64 renderedSamples = 0;
};
} // namespace render_test
