#pragma once

#include "framework/core/ModMatrix.h"
#include "framework/webui/UIAttachment.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

namespace palvex
{
/** The modulation matrix for the page: adding, changing and removing connections, the list
    of connections and the values of every source and target, as of the latest snapshot; and
    "window.ui.modMatrixUpdated" with the list after it changed.

    The page sees the matrix as it was after an audio block: the audio thread only counts its
    blocks and moves the matrix's changed flag into the send flag, allocating nothing and
    filling nothing that could grow while the message thread stalls. The 33 ms timer takes a
    new snapshot (connections, sources and targets, read in a ModMatrix::ReadScope) whenever
    a block has run since the last one, and sends the list when the send flag was set. So an
    edit shows only after a block and a tick, and edits between two ticks give one event. */
class ModMatrixAttachment : public UIAttachment, public ModMatrix::Listener, private juce::Timer
{
  public:
    static constexpr int timerIntervalMs = 33;

    ModMatrixAttachment (UIConnection& connection, ModMatrix& matrix);
    ~ModMatrixAttachment() override;

    void addBindings() override;
    void processCallback() noexcept override;

    /** Any thread: sets the changed flag. */
    void OnMatrixUpdated() override;
    /** Any thread: sends "window.ui.onRecentVoiceUpdated" with the voice's low 32 bits. */
    void OnRecentVoiceUpdated (size_t voice) override;

  private:
    void timerCallback() override;
    void takeSnapshot();

    choc::value::Value getSourceValuesState() const;
    choc::value::Value getTargetValuesState() const;

    ModMatrix& matrix;

    // Message thread: the snapshot the page reads.
    SerializedMatrix connections;
    ModMatrix::SourceValueMap sourceValues;
    ModMatrix::TargetValueMap targetValues;
    std::uint64_t blocksAtSnapshot = 0;

    std::atomic<bool> changedFlag{false}; // set by OnMatrixUpdated, taken by the audio thread
    std::atomic<bool> sendFlag{false};    // set by the audio thread, taken by the timer
    std::atomic<std::uint64_t> blocksRun{0};

    int recentVoiceKind = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMatrixAttachment)
};
} // namespace palvex
