#pragma once

#include "engine/sampler/VoiceStateSnapshot.h"
#include "platform/choc/Value.h"

#include <readerwriterqueue/readerwriterqueue.h>

#include <algorithm>
#include <memory>

namespace sampler2
{
/** Hands snapshots of the voices from the audio thread to the page. A snapshot is taken every
    snapshotInterval sub-blocks, and not again while silence follows one; an interval of 0 (the
    product's) takes none, so the page always sees the empty state.

    takeSnapshotIfDue and clearSnapshotPushed are the audio thread's, generateVoiceValue the
    message thread's; whole snapshots cross through a single-producer queue sized up front. */
class VoiceStateManager
{
  public:
    explicit VoiceStateManager (int snapshotInterval = 0);
    ~VoiceStateManager();

    /** Audio thread, at the end of a sub-block. When a snapshot is due, marks the slots from
        voiceCount on as empty, calls fillVoice (int index, VoiceStateSnapshot::Voice&) for each
        voice in use, and queues the result. A full queue (the page is not reading) drops the
        snapshot rather than allocate. */
    template <typename FillVoice>
    void takeSnapshotIfDue (int voiceCount, FillVoice&& fillVoice) noexcept
    {
        if (! isSnapshotDue())
            return;

        voiceCount = std::clamp (voiceCount, 0, VoiceStateSnapshot::numVoices);
        working->maxVoices = voiceCount;
        for (int i = 0; i < VoiceStateSnapshot::numVoices; ++i)
        {
            auto& record = working->voices[(size_t)i];
            if (i < voiceCount)
                fillVoice (i, record);
            else
                record.setEmpty();
        }
        pushWorkingSnapshot();
    }

    /** Audio thread: lets the next due snapshot be taken even if the last one was. */
    void clearSnapshotPushed() noexcept { snapshotPushed = false; }

    /** Message thread: the "VoiceState" value of the newest snapshot,
        {"maxVoices": n, "voices": [{"note", "velocity", "preSamplerVelocity",
        "initialVelocity", "id", "players": [...]}]}, listing only voices with a playing player. */
    choc::value::Value generateVoiceValue();

    int getSnapshotInterval() const noexcept { return snapshotInterval; }

  private:
    bool isSnapshotDue() noexcept;
    void pushWorkingSnapshot() noexcept;

    // On the heap: two snapshots are some 600 KB, too much for a stack frame.
    std::unique_ptr<VoiceStateSnapshot> working;
    std::unique_ptr<VoiceStateSnapshot> latest;
    moodycamel::ReaderWriterQueue<VoiceStateSnapshot, 512> queue{31};
    int snapshotCounter = 0;
    const int snapshotInterval;
    bool snapshotPushed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceStateManager)
};
} // namespace sampler2
