#include "instrument/KeyboardStateAttachment.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/RecordingConnection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using testing_support::RecordingConnection;

// Neither curve is straight, and they bend opposite ways, so which one applies when shows.
const SegmentCurve instrumentCurve ({Segment ({0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f})});
const SegmentCurve mappingCurve ({Segment ({0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f})});

struct Event
{
    std::string function;
    int note = -1;
    int pressedState = -1;
    float initialVelocity = -1.0f;

    bool operator== (const Event&) const = default;
};

std::ostream& operator<< (std::ostream& os, const Event& e)
{
    return os << e.function << " " << e.note << " " << e.pressedState << " " << e.initialVelocity;
}

struct KeyboardFeed : ::testing::Test
{
    RecordingConnection connection;
    sampler2::Sampler sampler{false};
    std::unique_ptr<KeyboardStateAttachment> keyboard;

    void SetUp() override
    {
        {
            const juce::ScopedLock lock (sampler.getNoteStateLock());
            sampler.velocityCurve = instrumentCurve;
        }
        sampler2::MappingState mapping ({}, "curved");
        mapping.velocityCurve = mappingCurve;
        sampler.loadMapping (sampler2::MappingLoadJob ("curved", mapping, false, true));
        // The mapping manager's timer hands the published state to the message thread.
        ASSERT_TRUE (testing_support::pumpMessagesUntil (
            [this] { return *sampler.mappingManager.getCurrentState().name == "curved"; }));
        keyboard = std::make_unique<KeyboardStateAttachment> (connection, sampler);
    }

    /** The messages as one block of the audio thread, then the timer's next tick. */
    std::vector<testing_support::RecordingConnection::EvaluatedCall>
    feed (const std::vector<juce::MidiMessage>& messages)
    {
        juce::MidiBuffer midi;
        int position = 0;
        for (const auto& message : messages)
            midi.addEvent (message, position++);
        keyboard->queueMidi (midi);
        std::vector<RecordingConnection::EvaluatedCall> calls;
        // One tick takes the whole queue and ends with "window.ui.notesChanged".
        testing_support::pumpMessagesUntil (
            [&]
            {
                for (auto& call : connection.takeEvaluatedCalls())
                    calls.push_back (std::move (call));
                return ! calls.empty() && calls.back().functionName == "window.ui.notesChanged";
            },
            2000);
        return calls;
    }

    static Event eventOf (const RecordingConnection::EvaluatedCall& call)
    {
        Event event{call.functionName};
        if (call.functionName == "window.ui.notesChanged")
            return event;
        event.note = call.arguments[0].getWithDefault<int> (-1);
        event.pressedState = call.arguments[1]["pressedState"].getWithDefault<int> (-1);
        event.initialVelocity = call.arguments[1]["initialVelocity"].getWithDefault<float> (-1);
        return event;
    }

    static std::vector<Event>
    noteEvents (const std::vector<RecordingConnection::EvaluatedCall>& calls)
    {
        std::vector<Event> events;
        for (const auto& call : calls)
            if (call.functionName != "window.ui.notesChanged")
                events.push_back (eventOf (call));
        return events;
    }

    /** (note, pressedState) of every entry of the last "window.ui.notesChanged". */
    static std::vector<std::pair<int, int>>
    heldNotes (const std::vector<RecordingConnection::EvaluatedCall>& calls)
    {
        std::vector<std::pair<int, int>> held;
        if (calls.empty() || calls.back().functionName != "window.ui.notesChanged")
            return {{-1, -1}};
        const auto list = calls.back().arguments[0];
        for (uint32_t i = 0; i < list.size(); ++i)
            held.emplace_back (list[i]["note"].getWithDefault<int> (-1),
                               list[i]["state"]["pressedState"].getWithDefault<int> (-1));
        return held;
    }
};

juce::MidiMessage on (int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8)velocity);
}
juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }
juce::MidiMessage pedal (bool down)
{
    return juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0);
}
} // namespace

TEST_F (KeyboardFeed, ANoteStateCarriesTheVelocityThroughTheInstrumentCurveThenTheMapping)
{
    const auto calls = feed ({on (60, 64)});
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].functionName, "window.ui.noteOn");
    const auto state = calls[0].arguments[1];
    EXPECT_EQ (state["pressedState"].getWithDefault<int> (-1), 2);
    const auto v = 64.0f / 127.0f;
    EXPECT_FLOAT_EQ (state["initialVelocity"].getWithDefault<float> (-1.0f), v);
    const auto pre = instrumentCurve.getValue (v);
    EXPECT_LT (pre, v - 0.1f); // the instrument curve bends down...
    EXPECT_FLOAT_EQ (state["preSamplerVelocity"].getWithDefault<float> (-1.0f), pre);
    EXPECT_FLOAT_EQ (state["velocity"].getWithDefault<float> (-1.0f), mappingCurve.getValue (pre));

    // ...and the held list carries the same state.
    const auto entry = calls[1].arguments[0][0];
    EXPECT_EQ (entry["note"].getWithDefault<int> (-1), 60);
    EXPECT_FLOAT_EQ (entry["state"]["velocity"].getWithDefault<float> (-1.0f),
                     mappingCurve.getValue (pre));
}

TEST_F (KeyboardFeed, TheEventsOfEachKindOfMessage)
{
    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> before, messages;
        std::vector<Event> events;
        std::vector<std::pair<int, int>> held;
    };
    const std::vector<Case> cases{
        {"a note-on, note 127 included",
         {},
         {on (127, 127), on (0, 1)},
         {{"window.ui.noteOn", 127, 2, 1.0f}, {"window.ui.noteOn", 0, 2, 1.0f / 127.0f}},
         {{0, 2}, {127, 2}}},
        {"a note-on of a held note is told again",
         {on (60)},
         {on (60, 50)},
         {{"window.ui.noteOn", 60, 2, 50.0f / 127.0f}},
         {{60, 2}}},
        {"a note-off", {on (60)}, {off (60)}, {{"window.ui.noteOff", 60, 0, 0.0f}}, {}},
        {"a note-on of velocity 0 is a note-off",
         {on (60)},
         {on (60, 0)},
         {{"window.ui.noteOff", 60, 0, 0.0f}},
         {}},
        {"a key let go under the pedal stays listed",
         {pedal (true), on (60)},
         {off (60)},
         {},
         {{60, 1}}},
        {"the pedal coming up lets it go",
         {pedal (true), on (60), on (62), off (62), off (60)},
         {pedal (false)},
         {{"window.ui.noteOff", 60, 0, 0.0f}, {"window.ui.noteOff", 62, 0, 0.0f}},
         {}},
        {"a pitch bend alone still lists the held notes",
         {on (64)},
         {juce::MidiMessage::pitchWheel (1, 9000)},
         {},
         {{64, 2}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        keyboard = std::make_unique<KeyboardStateAttachment> (connection, sampler);
        if (! c.before.empty())
            feed (c.before);
        const auto calls = feed (c.messages);
        EXPECT_EQ (noteEvents (calls), c.events);
        EXPECT_EQ (heldNotes (calls), c.held);
    }
}

TEST_F (KeyboardFeed, AllNotesOffAndAllSoundOffLetEveryNoteGoInOrder)
{
    for (const auto controller : {123, 120})
    {
        SCOPED_TRACE (controller);
        feed ({pedal (true), on (10), on (70), off (70)});
        const auto calls = feed ({juce::MidiMessage::controllerEvent (1, controller, 0)});
        ASSERT_EQ (calls.size(), 129u);
        for (int note = 0; note < 128; ++note)
        {
            EXPECT_EQ (eventOf (calls[(size_t)note]), (Event{"window.ui.noteOff", note, 0, 0.0f}));
            // A note that is off is 0 / 0: 0 lies in no segment of a curve that starts there.
            const auto state = calls[(size_t)note].arguments[1];
            EXPECT_EQ (state["preSamplerVelocity"].getWithDefault<float> (-1.0f), 1.0f);
            EXPECT_FLOAT_EQ (state["velocity"].getWithDefault<float> (-1.0f),
                             mappingCurve.getValue (1.0f));
        }
        EXPECT_EQ (calls.back().arguments[0].size(), 0u);

        // The pedal is up afterwards: a key let go now is off at once.
        const auto after = feed ({on (30), off (30)});
        EXPECT_EQ (noteEvents (after).size(), 2u);
        EXPECT_TRUE (heldNotes (after).empty());
    }
}

TEST_F (KeyboardFeed, ATickWithNothingQueuedSendsNothing)
{
    testing_support::pumpMessagesFor (5 * KeyboardStateAttachment::timerIntervalMs);
    EXPECT_TRUE (connection.takeEvaluatedCalls().empty());

    // Nor do messages longer than three bytes, which the queue never takes.
    const juce::uint8 sysex[] = {0x7e, 0x7f, 0x09, 0x01};
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int)sizeof (sysex)), 0);
    keyboard->queueMidi (midi);
    testing_support::pumpMessagesFor (5 * KeyboardStateAttachment::timerIntervalMs);
    EXPECT_TRUE (connection.takeEvaluatedCalls().empty());
}

TEST_F (KeyboardFeed, AFullQueueDropsAndCountsWhatDoesNotFit)
{
    // More than the queue holds in one block: what fits is shown, the rest counted.
    constexpr int numNotes = 3 * KeyboardStateAttachment::queueCapacity;
    std::vector<juce::MidiMessage> burst;
    for (int i = 0; i < numNotes; ++i)
        burst.push_back (on (i % 128));
    const auto calls = feed (burst);

    const auto shown = (int)noteEvents (calls).size();
    EXPECT_GE (shown, KeyboardStateAttachment::queueCapacity);
    EXPECT_LT (shown, numNotes);
    EXPECT_EQ ((std::uint64_t) (numNotes - shown), keyboard->getNumDroppedMessages());

    // The queue takes messages again once the timer has emptied it.
    const auto after = feed ({off (0)});
    EXPECT_EQ (noteEvents (after), (std::vector<Event>{{"window.ui.noteOff", 0, 0, 0.0f}}));
}
