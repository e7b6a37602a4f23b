/*
 * Follows a tuning from its request on the message thread to the pitch offsets the audio thread
 * asks for. A requested file is read by the manager's timer, which runs only while the tests pump
 * the message loop. The result then waits until installPendingTuning makes it current and tells
 * the listeners. From there retuningInSemitones gives the distance from equal temperament
 * according to the mode, with the detune added in the known modes. Most tests play both threads'
 * parts in turn on one thread; the last one uses a real second thread.
 */
#include "engine/tuning/TuningManager.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using sampler2::SerializableTuning;
using sampler2::TuningManager;
namespace tuningModes = sampler2::tuningModes;

namespace
{
// Builds a Scala text whose tones are multiples of 1200 / 19 cents: step 1 is 63.157894736842 and
// step 19 is 1200, the octave. The decimal point matters, since Scala reads a number without one
// as a ratio. Twelve decimals keep the rounding far below the 1e-9 tolerances used further down.
std::string nineteenEqual()
{
    juce::String text ("! nineteen.scl\n19 equal divisions of the octave\n 19\n");
    for (int step = 1; step <= 19; ++step)
        text << " " << juce::String (1200.0 * step / 19, 12) << "\n";
    return text.toStdString();
}

struct CountingListener : TuningManager::Listener
{
    // Atomic because installing on the audio thread calls the listener there, while the test reads
    // the count on its own thread.
    std::atomic<int> calls{0};
    void tuningLoaded() override { ++calls; }
};

// The order of the members matters: the library's path comes from dir, and the manager is built on
// the library. Destruction runs the other way, so the manager goes before the library it was
// given.
struct Tuned : ::testing::Test
{
    testing_support::TempDir dir;
    // Names a file that does not exist in the fresh directory, so no MTS library is found,
    // whatever the machine has installed.
    mts::MtsLibrary noMts{(dir / "no-libMTS.so").getFullPathName().toStdString()};
    TuningManager manager{noMts};
    CountingListener listener;

    void SetUp() override { manager.addListener (&listener); }
    // The listener is declared after the manager and so dies first; it has to be off the list by
    // then.
    void TearDown() override { manager.removeListener (&listener); }

    juce::File writeScala (const juce::String& fileName, const std::string& text)
    {
        const auto file = dir / fileName;
        // The null line ending makes JUCE write the text unchanged. With its default, \n would
        // become \r\n and scalaData would no longer equal the text that was written.
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    // Requests the file, then installs at each "sub-block" until a listener hears of it.
    bool loadAndInstall (const juce::File& file)
    {
        // Taken first because earlier installs and mode changes have already raised the count.
        const int before = listener.calls;
        manager.loadTuningFile (file);
        return testing_support::pumpMessagesUntil (
            [&]
            {
                manager.installPendingTuning();
                return listener.calls > before;
            });
    }

    // For tests that expect nothing to happen and so have no event to wait for. Four periods leave
    // ample room for a tick to handle the request.
    static void waitForTimerTicks()
    {
        testing_support::pumpMessagesFor (4 * TuningManager::timerIntervalMs);
    }
};
} // namespace

// Runs in the mode a new manager starts with. The detunes are exactly representable as floats, so
// they compare cleanly with the double result.
TEST_F (Tuned, EqualTemperamentGivesTheDetuneOnly)
{
    for (const float detune : {0.0f, 0.5f, -12.0f})
    {
        manager.setDetune (detune);
        for (const double note : {0.0, 60.0, 61.5, 127.0})
            EXPECT_DOUBLE_EQ (manager.retuningInSemitones (note, 1), detune) << note;
    }
}

TEST_F (Tuned, UnknownModesRetuneNothingNotEvenTheDetune)
{
    manager.setDetune (0.5f);
    for (const int mode : {7, -1, 3})
    {
        manager.setMode (mode);
        // An unknown mode is stored as given rather than replaced by a known one.
        EXPECT_EQ (manager.getMode(), mode);
        for (const double note : {0.0, 60.0, 127.0})
            EXPECT_EQ (manager.retuningInSemitones (note, 1), 0.0) << mode;
    }
}

TEST_F (Tuned, DefaultTuningInScalaModeGivesTheDetuneOnly)
{
    manager.setMode (tuningModes::scala);
    for (const float detune : {0.0f, 0.5f})
    {
        manager.setDetune (detune);
        // Notes -300 and 1000 lie outside the table and are limited to its ends, where the default
        // tuning deviates just as little as in the middle.
        for (const double note : {-300.0, 0.0, 60.0, 61.0, 127.0, 1000.0})
            EXPECT_NEAR (manager.retuningInSemitones (note, 1), detune, 1e-9) << note;
    }

    const auto current = manager.getCurrentTuning();
    EXPECT_EQ (current.scaleName, "default");
    EXPECT_EQ (current.scalaData, "");
    EXPECT_EQ (current.tuning.getScale().name, "default");
    EXPECT_EQ (current.tuning.getScale().description, "12 tone equal temperament");
}

TEST_F (Tuned, ScalaFileWaitsForTheAudioThreadThenSwitchesToScalaMode)
{
    const auto text = nineteenEqual();
    manager.loadTuningFile (writeScala ("nineteen.scl", text));
    waitForTimerTicks();

    // The file has been read by now, yet nothing visible may change until the audio thread asks
    // for it.
    EXPECT_EQ (manager.getCurrentTuning().scaleName, "default");
    EXPECT_EQ (manager.getMode(), tuningModes::equalTemperament);
    EXPECT_EQ (listener.calls, 0);

    manager.installPendingTuning();

    EXPECT_EQ (manager.getMode(), tuningModes::scala);
    // One install changes both the tuning and the mode but notifies only once.
    EXPECT_EQ (listener.calls, 1);
    const auto current = manager.getCurrentTuning();
    // The name comes from the file name without its extension, and the description from the first
    // line of the text that is not a "!" comment.
    EXPECT_EQ (current.scaleName, "nineteen");
    EXPECT_EQ (current.scalaData, text);
    EXPECT_EQ (current.tuning.getScale().name, "nineteen");
    EXPECT_EQ (current.tuning.getScale().description, "19 equal divisions of the octave");

    // The waiting tuning was used up by the first call, so this one has nothing to install or
    // announce.
    manager.installPendingTuning();
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (Tuned, NineteenEqualDivisionsRetunePlusTheDetune)
{
    ASSERT_TRUE (loadAndInstall (writeScala ("nineteen.scl", nineteenEqual())));
    manager.setDetune (0.25f);

    struct Case
    {
        double note, semitones;
    };
    // Note 60 is the fixed point. Note 61 is one step up, 12/19 of a semitone instead of 1. Note
    // 79 is 19 steps up, which is an octave here, so 12 - 19 = -7; note 41 mirrors it with -12 +
    // 19 = 7.
    for (const auto [note, semitones] :
         {Case{60, 0.0}, Case{61, 12.0 / 19 - 1}, Case{79, -7.0}, Case{41, 7.0}})
        EXPECT_NEAR (manager.retuningInSemitones (note, 1), semitones + 0.25, 1e-9) << note;
    // The same value as a plain number, so that a slip in the formula above could not hide: 12/19
    // is about 0.632, less 1 is -0.368.
    EXPECT_NEAR (manager.retuningInSemitones (61, 1), -0.368 + 0.25, 1e-3);
}

TEST_F (Tuned, NotesAreTruncatedAndLimitedToTheTable)
{
    ASSERT_TRUE (loadAndInstall (writeScala ("nineteen.scl", nineteenEqual())));

    EXPECT_EQ (manager.retuningInSemitones (60.7, 1), manager.retuningInSemitones (60, 1));
    EXPECT_EQ (manager.retuningInSemitones (61.99, 1), manager.retuningInSemitones (61, 1));
    // The table covers notes -256 to 255, and anything beyond takes the value at the nearer end.
    EXPECT_EQ (manager.retuningInSemitones (-300, 1), manager.retuningInSemitones (-256, 1));
    EXPECT_EQ (manager.retuningInSemitones (1000, 1), manager.retuningInSemitones (255, 1));
    // Shows that the upper limit really is 255: had it been 254, both calls would give the same
    // value.
    EXPECT_NE (manager.retuningInSemitones (255, 1), manager.retuningInSemitones (254, 1));
    // Neither NaN nor 1e300 fits an int, and converting them directly is undefined behaviour, so
    // the note has to be limited before it is converted.
    EXPECT_TRUE (std::isfinite (manager.retuningInSemitones (std::nan (""), 1)));
    EXPECT_TRUE (std::isfinite (manager.retuningInSemitones (1.0e300, 1)));
}

TEST_F (Tuned, UnusableFileKeepsTheCurrentTuningAndDropsTheRequest)
{
    ASSERT_TRUE (loadAndInstall (writeScala ("nineteen.scl", nineteenEqual())));
    // A successful load switches to Scala mode, so starting from another mode makes an unwanted
    // install visible. The count is taken afterwards because setMode notifies too.
    manager.setMode (tuningModes::equalTemperament);
    const int callsBefore = listener.calls;

    const auto vanished = writeScala ("vanished.scl", nineteenEqual());
    // One text has a tone with a zero denominator, one is empty, and the last path has no file
    // behind it when its turn comes, since the first round already deletes it.
    for (const auto& file : {writeScala ("broken.scl", "broken\n2\n100.0\n3/0\n"),
                             writeScala ("empty.scl", ""), vanished})
    {
        manager.loadTuningFile (file);
        vanished.deleteFile();
        waitForTimerTicks();
        manager.installPendingTuning();

        EXPECT_EQ (listener.calls, callsBefore) << file.getFileName();
        EXPECT_EQ (manager.getCurrentTuning().scaleName, "nineteen") << file.getFileName();
        EXPECT_EQ (manager.getMode(), tuningModes::equalTemperament) << file.getFileName();
    }

    // A failed request must not stand in the way of the next one.
    EXPECT_TRUE (loadAndInstall (writeScala ("again.scl", nineteenEqual())));
    EXPECT_EQ (manager.getCurrentTuning().scaleName, "again");
}

TEST_F (Tuned, OnlyTheLastFileRequestedWithinATickIsRead)
{
    // No messages are pumped between the two requests, so the timer cannot run in between and the
    // second path replaces the first.
    manager.loadTuningFile (writeScala ("first.scl", nineteenEqual()));
    ASSERT_TRUE (loadAndInstall (writeScala ("second.scl", nineteenEqual())));

    EXPECT_EQ (manager.getCurrentTuning().scaleName, "second");
    // Gives a first file that was merely queued the time to turn up; the count staying at 1 shows
    // that it was dropped.
    waitForTimerTicks();
    manager.installPendingTuning();
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (Tuned, ResetReturnsToTheDefaultTuningAndKeepsTheMode)
{
    ASSERT_TRUE (loadAndInstall (writeScala ("nineteen.scl", nineteenEqual())));
    manager.setDetune (0.5f);

    manager.resetTuning();
    // No pumping is needed before this call: unlike a file, a reset does not wait for the timer.
    manager.installPendingTuning();

    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (manager.getMode(), tuningModes::scala);
    const auto current = manager.getCurrentTuning();
    EXPECT_EQ (current.scaleName, "default");
    EXPECT_EQ (current.scalaData, "");
    EXPECT_EQ (current.tuning.getScale().description, "12 tone equal temperament");
    // Still in Scala mode, but the default scale adds nothing. Had the 19-tone scale remained, the
    // result would be about -0.368 + 0.5 = 0.132.
    EXPECT_NEAR (manager.retuningInSemitones (61, 1), 0.5, 1e-9);
}

TEST_F (Tuned, FileTuningGoesBeforeAResetWaitingAtTheSameSubBlock)
{
    manager.loadTuningFile (writeScala ("nineteen.scl", nineteenEqual()));
    manager.resetTuning();
    waitForTimerTicks();

    // Each call installs at most one tuning, and the file's goes first even though the reset was
    // ready before the timer had read the file. The default tuning is therefore the one that
    // remains.
    manager.installPendingTuning();
    EXPECT_EQ (manager.getCurrentTuning().scaleName, "nineteen");
    EXPECT_EQ (manager.getMode(), tuningModes::scala);

    manager.installPendingTuning();
    EXPECT_EQ (manager.getCurrentTuning().scaleName, "default");
    EXPECT_EQ (manager.getMode(), tuningModes::scala);
    EXPECT_EQ (listener.calls, 2);
}

TEST_F (Tuned, SettingTheModeTellsTheListenersEachTime)
{
    manager.setMode (tuningModes::mtsEsp);
    // Setting the same mode again is not skipped, so the count reaches 2.
    manager.setMode (tuningModes::mtsEsp);

    EXPECT_EQ (manager.getMode(), tuningModes::mtsEsp);
    EXPECT_EQ (listener.calls, 2);

    // TearDown removes this listener a second time, so removeListener has to accept one that is no
    // longer on the list.
    manager.removeListener (&listener);
    manager.setMode (tuningModes::scala);
    EXPECT_EQ (listener.calls, 2);
}

TEST_F (Tuned, APresetTuningIsTakenOverAndTheReplacedOneFreedByTheTimer)
{
    auto tuning = std::make_unique<SerializableTuning> ("preset scale", nineteenEqual());
    EXPECT_TRUE (manager.installTuning (tuning));

    EXPECT_EQ (tuning, nullptr) << "the manager owns it now";
    EXPECT_EQ (manager.getCurrentTuning().scaleName, "preset scale");
    // Unlike a loaded file, a preset's tuning leaves the mode alone.
    EXPECT_EQ (manager.getMode(), tuningModes::equalTemperament);
    EXPECT_EQ (listener.calls, 1);

    manager.setMode (tuningModes::scala);
    EXPECT_NEAR (manager.retuningInSemitones (79, 1), -7.0, 1e-9);

    std::unique_ptr<SerializableTuning> none;
    // A null pointer is refused without touching the current tuning or telling anyone. The 2 calls
    // counted below are the install and the setMode.
    EXPECT_FALSE (manager.installTuning (none));
    EXPECT_EQ (manager.getCurrentTuning().scaleName, "preset scale");
    EXPECT_EQ (listener.calls, 2);
}

TEST_F (Tuned, APresetTuningWaitsWithItsCallerWhileTheTimerHasNotFreedTheReplacedOnes)
{
    // The audio thread never frees a tuning: the replaced ones wait in a few slots.
    int installed = 0;
    // Declared outside the loop so that the refused tuning is still there to be offered again.
    std::unique_ptr<SerializableTuning> tuning;
    // The loop never pumps messages, so the timer cannot empty the slots and an install must fail
    // at some point. The bound of 100 only ends the loop if none does.
    for (; installed < 100; ++installed)
    {
        tuning = std::make_unique<SerializableTuning> ("preset " + std::to_string (installed),
                                                       nineteenEqual());
        if (! manager.installTuning (tuning))
            break;
    }
    ASSERT_LT (installed, 100);
    ASSERT_NE (tuning, nullptr) << "a refused tuning stays with the caller";
    // The refused tuning carries the number in installed, so the last one accepted is one lower.
    EXPECT_EQ (manager.getCurrentTuning().scaleName, "preset " + std::to_string (installed - 1));

    // Lets the timer free the replaced tunings, after which the same object is accepted.
    testing_support::pumpMessagesFor (2 * TuningManager::timerIntervalMs);
    EXPECT_TRUE (manager.installTuning (tuning));
    EXPECT_EQ (manager.getCurrentTuning().scaleName, "preset " + std::to_string (installed));
}

TEST_F (Tuned, MtsModeWithoutALibraryGivesTheDetuneOnly)
{
    manager.setMode (tuningModes::mtsEsp);
    manager.setDetune (0.5f);

    EXPECT_FALSE (manager.isMtsConnected());
    for (const int channel : {1, 3, 16})
        for (const double note : {0.0, 60.0, 61.0, 127.0})
            EXPECT_DOUBLE_EQ (manager.retuningInSemitones (note, channel), 0.5);
}

TEST (TunedByMts, FollowsTheMastersTableWithTheMidiChannelCountedFromZero)
{
    const mts::MtsLibrary library (QUORLIN_TEST_MTS_MASTER);
    TuningManager manager (library);
    manager.setMode (tuningModes::mtsEsp);
    manager.setDetune (0.5f);

    EXPECT_TRUE (manager.isMtsConnected());
    // The test master tunes note k by (k % 4) / 4 semitones, and its channel index 2 (MIDI
    // channel 3) by -0.5 from a table of its own.
    EXPECT_NEAR (manager.retuningInSemitones (61, 1), 0.25 + 0.5, 1e-9);
    // The note is truncated to 63, and 63 % 4 = 3 gives 0.75.
    EXPECT_NEAR (manager.retuningInSemitones (63.9, 16), 0.75 + 0.5, 1e-9);
    EXPECT_NEAR (manager.retuningInSemitones (61, 3), -0.5 + 0.5, 1e-9);
    // Guards against being off by one: if MIDI channels were passed on uncounted, channel 2 would
    // get the -0.5 table and the result would be 0 instead of 0.75.
    EXPECT_NEAR (manager.retuningInSemitones (61, 2), 0.25 + 0.5, 1e-9);
}

TEST_F (Tuned, AudioThreadInstallsWhileTheMessageThreadRequestsAndReads)
{
    // The two files hold different texts, so each name allows just one text. A read that mixed two
    // tunings would show up as a name with the wrong data.
    const auto textA = nineteenEqual();
    const std::string textB = "fifths\n2\n3/2\n2/1\n";
    const auto fileA = writeScala ("a.scl", textA);
    const auto fileB = writeScala ("b.scl", textB);

    std::atomic<bool> running{true};
    CountingListener passing; // comes and goes while the audio thread calls the list
    auto presetTuning = std::make_unique<SerializableTuning> ("preset", textB);

    std::thread audio (
        [&]
        {
            double sum = 0.0;
            for (int block = 0; running; ++block)
            {
                manager.installPendingTuning();
                // Happens once, well into the run. If the slots are full the tuning stays in
                // presetTuning, which outlives the thread.
                if (block == 1000)
                    manager.installTuning (presetTuning);
                for (int note = 0; note < 128; ++note)
                    sum += manager.retuningInSemitones (note, note % 16 + 1);
                std::this_thread::yield();
            }
            EXPECT_TRUE (std::isfinite (sum));
        });

    const auto until = juce::Time::getMillisecondCounter() + 1500;
    // The different periods of the file choice, the reset and the mode change make their
    // combinations vary from round to round.
    for (int round = 0; juce::Time::getMillisecondCounter() < until; ++round)
    {
        manager.loadTuningFile (round % 2 == 0 ? fileA : fileB);
        if (round % 3 == 0)
            manager.resetTuning();
        manager.setMode (round % 4 == 0 ? tuningModes::equalTemperament : tuningModes::scala);
        // Even rounds add the listener and odd rounds remove it, so the list changes while the
        // audio thread may be walking it.
        if (round % 2 == 0)
            manager.addListener (&passing);
        else
            manager.removeListener (&passing);

        const auto current = manager.getCurrentTuning();
        if (current.scaleName == "a")
            EXPECT_EQ (current.scalaData, textA);
        else if (current.scaleName == "b" || current.scaleName == "preset")
            EXPECT_EQ (current.scalaData, textB);
        else
            EXPECT_EQ (current.scaleName, "default");

        // Without pumping, the timer would never read the requested files and only resets and the
        // preset would be installed.
        testing_support::pumpMessagesFor (15);
    }

    // The thread uses the manager and presetTuning, so it must have ended before either goes away.
    running = false;
    audio.join();
    // If the last round was an even one, the listener is still on the list and would be destroyed
    // before the manager.
    manager.removeListener (&passing);
    EXPECT_GT (listener.calls, 0);
}
