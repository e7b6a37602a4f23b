#pragma once

#include "engine/players/RetunedMPENote.h"

#include <array>
#include <cstdint>

namespace sampler2
{
/** What the page's voice view shows of every voice, as one record of fixed size: the audio
    thread fills it in place and it crosses to the message thread by copy, so neither side
    allocates or locks. */
struct VoiceStateSnapshot
{
    static constexpr int numVoices = 128;
    static constexpr int playersPerVoice = 16;
    static constexpr int rangesPerPlayer = 16;

    struct Range
    {
        std::int32_t min = 0;
        std::int32_t max = 0;
    };

    struct Player
    {
        std::int32_t soundID = 0;
        std::int32_t sourcePos = 0; // source samples, truncated
        float envelope = 0.0f;
        float velocity = 0.0f; // 0 to 1
        bool playing = false;  // holds a sound point; only playing players are reported
        std::array<Range, rangesPerPlayer> ranges{};

        /** A player that holds a sound: its prepared ranges start empty, to be added in
            ascending order of start with addRange. */
        void setPlaying (int newSoundID, double newSourcePos, float newEnvelope,
                         float newVelocity) noexcept
        {
            soundID = newSoundID;
            sourcePos = (std::int32_t)newSourcePos;
            envelope = newEnvelope;
            velocity = newVelocity;
            playing = true;
            ranges = {};
            numRanges = 0;
        }

        /** A player that holds no sound; its other fields keep what they had. */
        void setIdle() noexcept { playing = false; }

        /** Returns false, keeping the range out, once all slots are taken. */
        bool addRange (int start, int end) noexcept
        {
            if (numRanges >= rangesPerPlayer)
                return false;
            ranges[(size_t)numRanges++] = {start, end};
            return true;
        }

      private:
        int numRanges = 0;
    };

    struct Voice
    {
        std::int32_t note = 0;           // the note's initial MIDI note
        float velocity = 0.0f;           // the rest are 0 to 1: note-on velocity after both curves,
        float initialVelocity = 0.0f;    // as received,
        float preSamplerVelocity = 0.0f; // after the sampler's curve alone
        std::int32_t id = 0;             // the voice's note-on sequence number
        std::array<Player, playersPerVoice> players{};

        void setNote (const RetunedMPENote& current, int noteOnIndex) noexcept
        {
            note = current.initialNote;
            velocity = fraction (current.noteOnVelocity);
            initialVelocity = fraction (current.initialNoteOnVelocity);
            preSamplerVelocity = fraction (current.preSamplerNoteOnVelocity);
            id = noteOnIndex;
        }

        /** A slot beyond the voices in use. */
        void setEmpty() noexcept
        {
            note = 0;
            id = 0;
            for (auto& player : players)
                player.setIdle();
        }

        static float fraction (juce::MPEValue value) noexcept
        {
            return (float)value.as14BitInt() / 16383.0f;
        }
    };

    std::int32_t maxVoices = 0;
    std::array<Voice, numVoices> voices{};
};
} // namespace sampler2
