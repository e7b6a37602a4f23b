#pragma once

#include "framework/core/KeyboardState.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace sampler2
{
/** Tracks which keys count as held for choosing where a glide starts. Its keyboard state
    ignores the sustain pedal, so it hears physical key presses and releases. A key event is
    taken over only once no key has changed for the settle window; a release needs one more
    settle window after a later key event.

    Everything but portamentoMode belongs to the audio thread. Storage is fixed, so key events
    and their bookkeeping never allocate there. */
class PortamentoManager : private palvex::KeyboardState::Listener
{
  public:
    /** The notes counted as held, in the order they were added (which settles ties when the
        nearest held note is looked for). */
    class NoteSet
    {
      public:
        bool contains (int note) const noexcept { return isNote (note) && present[(size_t)note]; }
        bool empty() const noexcept { return count == 0; }
        int size() const noexcept { return count; }
        const int* begin() const noexcept { return notes.data(); }
        const int* end() const noexcept { return notes.data() + count; }

        void insert (int note) noexcept;
        void erase (int note) noexcept;

      private:
        static bool isNote (int note) noexcept
        {
            return note >= 0 && note < palvex::KeyboardState::numNotes;
        }

        std::array<int, palvex::KeyboardState::numNotes> notes{};
        std::array<bool, palvex::KeyboardState::numNotes> present{};
        int count = 0;
    };

    struct AddRemoveNoteJob
    {
        bool remove = false; // false: a key press; true: a release
        int note = 0;
        std::uint64_t time = 0; // samplePosition when the key event was heard
        int passes = 0;         // 1 for a press, 0 for a release, which waits one more settling
    };

    /** Key events kept until they settle. A longer run of key events without a settle window's
        pause applies its oldest events at once instead of growing the queue. */
    static constexpr int maxPendingJobs = 2048;

    PortamentoManager();
    ~PortamentoManager();

    /** The settle window is 120 ms at this rate, truncated to whole samples. */
    void setSampleRate (double sampleRate) noexcept;

    /** Advances the sample position past a rendered stretch and applies the key events once
        they have settled. Called at the end of every sub-block. */
    void advance (int numSamples) noexcept;

    /** The pitch a note's glide starts from: the target pitch (note + retune) shifted as the
        portamento mode says, limited by the glide time (24 semitones down and 16 up at most),
        and kept within 36 semitones of the target. With a glide time of 0 it is the target. */
    float getGlideStartPitch (int note, double retune, float glideTime) const noexcept;

    /** Where the mode places the glide's origin for a note: the note itself when no key is
        settled; otherwise mode 1 gives -1, mode 2 the nearest settled note (the earlier one on a
        tie), mode 3 the note plus fixedOffset, and any other mode the note. */
    float getReferencePitch (float note) const noexcept;

    int getNumPendingJobs() const noexcept { return numJobs; }

    palvex::KeyboardState keyboardState{true}; // fed by the sampler with the MIDI it renders
    std::atomic<int> portamentoMode{2};        // written by the page, read at note start
    float fixedOffset = -5.0f;                 // semitones, for mode 3
    NoteSet settledNotes;
    std::uint64_t samplePosition = 0;
    std::uint64_t lastKeyChange = 0;
    bool jobsSettled = true;
    int settleWindow = 0; // samples

  private:
    void onNoteOn (int note, palvex::KeyboardState::NoteState) override;
    void onNoteOff (int note, palvex::KeyboardState::NoteState) override;

    void queueJob (AddRemoveNoteJob job) noexcept;
    AddRemoveNoteJob takeJob() noexcept;
    void apply (const AddRemoveNoteJob& job) noexcept;

    std::array<AddRemoveNoteJob, maxPendingJobs> jobs{};
    int firstJob = 0;
    int numJobs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortamentoManager)
};
} // namespace sampler2
