#pragma once

#include "engine/common/FixedListenerList.h"
#include "engine/tuning/SerializableTuning.h"
#include "platform/mts/MtsClient.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sampler2
{
namespace tuningModes
{
constexpr int equalTemperament = 0;
constexpr int mtsEsp = 1;
constexpr int scala = 2;
} // namespace tuningModes

/** The current tuning and tuning mode, and by how much each note is retuned.

    Tunings are built on the message thread and cross to the audio thread whole, through slots
    exchanged atomically; the audio thread never copies, builds or frees one. A tuning the audio
    thread replaces is freed on the message thread, which is why the message thread may read the
    current tuning without a lock. */
class TuningManager : private juce::Timer
{
  public:
    static constexpr int timerIntervalMs = 100;

    struct Listener
    {
        virtual ~Listener() = default;

        /** A tuning was installed or the mode changed. Called on the thread that did it: the
            audio thread for installs, the caller's thread for setMode. Must not block. */
        virtual void tuningLoaded() {}
    };

    /** Registers a client of the given MTS-ESP library and starts the 100 ms timer. */
    explicit TuningManager (const mts::MtsLibrary& mtsLibrary = mts::MtsLibrary::getDefault());
    ~TuningManager() override;

    //==============================================================================
    // Audio thread. None of these allocates or frees.

    /** Semitones to add to the note's equal-tempered pitch. channel is the MIDI channel, 1 to 16;
        the note is truncated to a whole note. */
    double retuningInSemitones (double note, int channel) const noexcept;

    /** Makes a tuning loaded from a file current (mode becomes scala), or else a requested reset
        to the default tuning (mode unchanged), and tells the listeners. Call at each sub-block. */
    void installPendingTuning() noexcept;

    /** Makes the given tuning current (a preset's, say; the mode is left alone) and tells the
        listeners, taking it from the caller. The tuning it replaces is freed on the message
        thread, as every replaced tuning is. While every slot for replaced tunings is full
        (the timer empties them every 100 ms) nothing changes, the caller keeps the tuning
        and false is returned. A null tuning changes nothing. */
    bool installTuning (std::unique_ptr<SerializableTuning>& tuning) noexcept;

    //==============================================================================
    // Any thread.

    /** Stores the mode (any value; other than 0, 1 and 2 retunes nothing) and tells the listeners.
     */
    void setMode (int newMode);
    int getMode() const noexcept { return mode.load(); }

    /** Semitones added to every retuning in modes 0, 1 and 2. */
    void setDetune (float semitones) noexcept { detune.store (semitones); }
    float getDetune() const noexcept { return detune.load(); }

    //==============================================================================
    // Message thread.

    /** Reads and parses the file at the next timer tick; replaces a file not yet read. A file that
        is not a usable Scala scale is dropped and the current tuning stays. */
    void loadTuningFile (const juce::File& scalaFile);

    /** Asks the audio thread to return to the default tuning at its next sub-block. */
    void resetTuning();

    /** A copy of the current tuning. */
    SerializableTuning getCurrentTuning() const;

    /** Whether the MTS-ESP library is loaded and a master is connected. */
    bool isMtsConnected() const noexcept { return mtsClient->hasMaster(); }

    /** At most maxListeners; one more is not added (false). */
    bool addListener (Listener* listener);
    void removeListener (Listener* listener);

    static constexpr size_t maxListeners = 16;

  private:
    // Enough that the audio thread never waits for the timer to empty one.
    static constexpr size_t numRetiredSlots = 8;

    std::atomic<int> mode{tuningModes::equalTemperament};
    std::atomic<float> detune{0.0f};
    std::optional<juce::File> pendingFile;

    // Owned pointers; each slot hands one tuning from one thread to the other.
    std::atomic<SerializableTuning*> pendingTuning{nullptr}; // timer -> audio thread
    std::atomic<SerializableTuning*> pendingReset{nullptr};  // resetTuning -> audio thread
    std::atomic<SerializableTuning*> currentTuning;          // written by the audio thread
    std::array<std::atomic<SerializableTuning*>, numRetiredSlots> retired{}; // audio -> timer

    std::unique_ptr<mts::MtsClient> mtsClient;

    // Changed on the message thread only; the audio thread calls it without a lock.
    FixedListenerList<Listener, maxListeners> listeners;
    std::atomic<std::thread::id> listenersThread{std::this_thread::get_id()};

    void timerCallback() override;
    void freeRetiredTunings() noexcept;
    bool installFromSlot (std::atomic<SerializableTuning*>& slot) noexcept;
    bool hasFreeRetiredSlot() const noexcept;
    void makeCurrent (SerializableTuning* next) noexcept;
    void callListeners();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningManager)
};
} // namespace sampler2
