/*
 * Checks how key events become the list of held notes that a glide starts from, and which start
 * pitch follows from it. MIDI messages enter through the manager's keyboard state and wait as
 * jobs; advancing the sample position past the settle window applies them to the settled notes.
 * The pitch tests therefore press keys, let them settle, and then set the mode and ask for a
 * pitch. Time moves just through the calls to advance, so each test controls exactly when a window
 * ends.
 */
#include "engine/sampler/PortamentoManager.h"

#include <gtest/gtest.h>

#include <vector>

using sampler2::PortamentoManager;

namespace
{
// Copies the notes into a plain vector, keeping their order, so that tests can compare them with a
// literal list and print them on failure.
std::vector<int> settled (const PortamentoManager& manager)
{
    return {manager.settledNotes.begin(), manager.settledNotes.end()};
}

struct Portamento : ::testing::Test
{
    PortamentoManager manager;
    static constexpr int window = 5292; // 120 ms at 44.1 kHz

    void SetUp() override { manager.setSampleRate (44100.0); }

    void press (int note)
    {
        manager.keyboardState.processMidiMessage (
            juce::MidiMessage::noteOn (1, note, (juce::uint8)100));
    }
    void release (int note)
    {
        manager.keyboardState.processMidiMessage (juce::MidiMessage::noteOff (1, note));
    }
    void controller (int number, int value)
    {
        manager.keyboardState.processMidiMessage (
            juce::MidiMessage::controllerEvent (1, number, value));
    }

    /** Renders past one settle window, as the sampler's sub-blocks do. */
    void settle()
    {
        // A window that has exactly elapsed does not settle yet, so one more sample is needed to
        // cross it.
        manager.advance (window);
        manager.advance (1);
    }

    // Expects distinct notes and no earlier held ones, because the settled list must equal the
    // given notes in press order. A failed ASSERT leaves just this helper, not the calling test.
    void holdSettled (std::initializer_list<int> notes)
    {
        for (const auto note : notes)
            press (note);
        settle();
        ASSERT_EQ (settled (manager), std::vector<int> (notes));
    }
};
} // namespace

TEST (PortamentoManagerSettings, StartsInModeTwoWithAFixedOffsetOfMinusFive)
{
    PortamentoManager manager;
    EXPECT_EQ (manager.portamentoMode.load(), 2);
    EXPECT_EQ (manager.fixedOffset, -5.0f);
    // The window has no length until a sample rate is set, which is why the fixture sets one in
    // SetUp.
    EXPECT_EQ (manager.settleWindow, 0);
    EXPECT_TRUE (manager.jobsSettled);
    EXPECT_TRUE (manager.settledNotes.empty());
    EXPECT_TRUE (manager.keyboardState.ignoreSustainPedal);
}

TEST (PortamentoManagerSettings, TheSettleWindowIs120MillisecondsTruncated)
{
    PortamentoManager manager;
    // At 22050.5 Hz, 120 ms is 2646.06 samples, kept as 2646.
    for (const auto& [rate, samples] : {std::pair{44100.0, 5292}, {48000.0, 5760}, {22050.5, 2646}})
    {
        manager.setSampleRate (rate);
        EXPECT_EQ (manager.settleWindow, samples) << rate;
    }
}

TEST_F (Portamento, APressCountsOnlyOnceTheSettleWindowHasPassedWithoutKeyEvents)
{
    manager.advance (1000);
    press (60);
    // The event is stamped with the current sample position, so the window runs from 1000 and is
    // passed at 6293, not at 6292.
    EXPECT_EQ (manager.lastKeyChange, 1000u);
    EXPECT_FALSE (manager.jobsSettled);

    manager.advance (window);
    EXPECT_TRUE (manager.settledNotes.empty()) << "exactly the window is not yet past it";
    manager.advance (1);
    EXPECT_EQ (settled (manager), std::vector<int> ({60}));
    EXPECT_TRUE (manager.jobsSettled);
    EXPECT_EQ (manager.samplePosition, 1000u + window + 1);
}

TEST_F (Portamento, EveryKeyEventRestartsTheWindow)
{
    press (60);
    manager.advance (window - 100);
    press (64);
    // The position is now 10384, almost two windows after the first press but just 5192 samples
    // after the second. The 101 samples below bring that to 5293, one past the window, and both
    // presses are applied together.
    manager.advance (window - 100);
    EXPECT_TRUE (manager.settledNotes.empty());
    manager.advance (101);
    EXPECT_EQ (settled (manager), std::vector<int> ({60, 64}));
}

TEST_F (Portamento, AReleaseIsTakenOverOnlyAtTheSettlingAfterTheNextKeyEvent)
{
    press (60);
    manager.advance (100);
    release (60);
    settle();
    EXPECT_EQ (settled (manager), std::vector<int> ({60})) << "the release waits";
    EXPECT_EQ (manager.getNumPendingJobs(), 1);

    settle();
    EXPECT_EQ (settled (manager), std::vector<int> ({60})) << "no key event, no settling";

    // The new press starts another window. When it ends, the waiting release of 60 is applied as
    // well as the press, leaving 67 alone.
    press (67);
    settle();
    EXPECT_EQ (settled (manager), std::vector<int> ({67}));
    EXPECT_EQ (manager.getNumPendingJobs(), 0);
}

TEST_F (Portamento, TheSustainPedalDoesNotHoldKeys)
{
    holdSettled ({60});
    controller (64, 127);
    release (60);
    settle();
    // A release waits for the next key event, so this press is needed before the list can show
    // that 60 is gone despite the pedal.
    press (62);
    settle();
    EXPECT_EQ (settled (manager), std::vector<int> ({62}));
}

TEST_F (Portamento, AllNotesOffReleasesEveryKey)
{
    holdSettled ({60, 64, 67});
    controller (123, 0);
    // One job is queued for each of the 128 MIDI notes, not just for the three that are held.
    EXPECT_EQ (manager.getNumPendingJobs(), 128);
    settle();
    press (72);
    settle();
    EXPECT_EQ (settled (manager), std::vector<int> ({72}));
}

TEST_F (Portamento, AnEndlessRunOfKeyEventsKeepsItsStorageAndAppliesTheOldestFirst)
{
    // Key events closer together than the settle window never settle on their own.
    for (int i = 0; i < PortamentoManager::maxPendingJobs; ++i)
        press (i % 2 == 0 ? 40 : 41);
    EXPECT_TRUE (manager.settledNotes.empty());
    // With the queue full, the oldest job, the press of 40, is applied at once to make room. The
    // count stays at the maximum and 40 appears without a window having passed.
    press (42);
    EXPECT_EQ (manager.getNumPendingJobs(), PortamentoManager::maxPendingJobs);
    EXPECT_EQ (settled (manager), std::vector<int> ({40}));

    settle();
    // The many repeated presses of 40 and 41 leave a single entry each, in the order of their
    // first press.
    EXPECT_EQ (settled (manager), std::vector<int> ({40, 41, 42}));
}

struct ReferenceCase
{
    const char* name;
    int mode;
    std::vector<int> held; // in the order they were pressed
    int note;
    float expected;
};

std::ostream& operator<< (std::ostream& out, const ReferenceCase& c) { return out << c.name; }

// The shared fixture is not parameterised, so the parameter interface is added here beside it.
struct PortamentoReference : Portamento, ::testing::WithParamInterface<ReferenceCase>
{
};

TEST_P (PortamentoReference, FollowsTheMode)
{
    const auto& c = GetParam();
    for (const auto note : c.held)
        press (note);
    settle();
    manager.portamentoMode = c.mode;
    // Exact comparison is fine here because the expected pitches are whole numbers, which a float
    // holds exactly.
    EXPECT_EQ (manager.getReferencePitch ((float)c.note), c.expected);
}

// In mode two the distance decides: from 60, note 63 is 3 away while 48 and 72 are 12 away. At
// equal distance, as with 55 and 65, the earlier press wins. Mode three ignores which key is held
// and gives 60 - 5 = 55.
INSTANTIATE_TEST_SUITE_P (
    Modes, PortamentoReference,
    ::testing::Values (ReferenceCase{"nothingHeldGivesTheNote", 2, {}, 60, 60.0f},
                       ReferenceCase{"nothingHeldInModeOne", 1, {}, 60, 60.0f},
                       ReferenceCase{"modeOneGivesMinusOne", 1, {48}, 60, -1.0f},
                       ReferenceCase{"modeTwoGivesTheNearestHeldNote", 2, {48, 63, 72}, 60, 63.0f},
                       ReferenceCase{"modeTwoTieKeepsTheEarlierPressBelow", 2, {55, 65}, 60, 55.0f},
                       ReferenceCase{"modeTwoTieKeepsTheEarlierPressAbove", 2, {65, 55}, 60, 65.0f},
                       ReferenceCase{"modeThreeAddsTheFixedOffset", 3, {72}, 60, 55.0f},
                       ReferenceCase{"modeZeroGivesTheNote", 0, {72}, 60, 60.0f},
                       ReferenceCase{"anUnknownModeGivesTheNote", 9, {72}, 60, 60.0f}),
    [] (const auto& info) { return std::string (info.param.name); });

struct GlideCase
{
    const char* name;
    int mode;
    std::vector<int> held;
    int note;
    // In semitones, added to the target and to the start alike: a held 55 with a retune of 0.5
    // starts at 55.5.
    double retune;
    float glideTime;
    float expected;
};

std::ostream& operator<< (std::ostream& out, const GlideCase& c) { return out << c.name; }

struct PortamentoGlide : Portamento, ::testing::WithParamInterface<GlideCase>
{
};

// Mode one refers to pitch -1, which is 61 semitones below 60, so the limit decides: a glide time
// of 0.1 allows 15 down and starts at 45, while 1.0 is capped at 24 and starts at 36. Upwards from
// 60 towards 84, the same times allow 8 and 16, giving 68 and 76.
TEST_P (PortamentoGlide, StartsWhereTheModeAndTheLimitsSay)
{
    const auto& c = GetParam();
    for (const auto note : c.held)
        press (note);
    settle();
    manager.portamentoMode = c.mode;
    // Compared with a tolerance, since products such as 150 times 0.1f need not come out exact in
    // floating point.
    EXPECT_FLOAT_EQ (manager.getGlideStartPitch (c.note, c.retune, c.glideTime), c.expected);
}

// A glide time t allows min(150 t, 24) semitones down and min(80 t, 16) up.
INSTANTIATE_TEST_SUITE_P (
    Limits, PortamentoGlide,
    ::testing::Values (GlideCase{"noGlideTimeStartsAtTheTarget", 2, {48}, 60, 0.0, 0.0f, 60.0f},
                       GlideCase{
                           "noGlideTimeStartsAtTheRetunedTarget", 1, {48}, 60, 0.25, 0.0f, 60.25f},
                       GlideCase{"nothingHeldStartsAtTheTarget", 2, {}, 60, 0.25, 1.0f, 60.25f},
                       GlideCase{"fromTheNearestHeldNote", 2, {55}, 60, 0.0, 1.0f, 55.0f},
                       GlideCase{"theRetuneMovesTheStartToo", 2, {55}, 60, 0.5, 1.0f, 55.5f},
                       GlideCase{"fromTheFixedOffset", 3, {72}, 60, 0.0, 1.0f, 55.0f},
                       GlideCase{"downIsLimitedByTheGlideTime", 1, {72}, 60, 0.0, 0.1f, 45.0f},
                       GlideCase{"downIsLimitedTo24", 1, {72}, 60, 0.0, 1.0f, 36.0f},
                       GlideCase{"upIsLimitedByTheGlideTime", 2, {84}, 60, 0.0, 0.1f, 68.0f},
                       GlideCase{"upIsLimitedTo16", 2, {84}, 60, 0.0, 1.0f, 76.0f}),
    [] (const auto& info) { return std::string (info.param.name); });
