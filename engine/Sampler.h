#pragma once

#include "engine/SegmentCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <utility>

namespace sampler2
{
namespace limits
{
constexpr int maxSourceChannels = 10;
constexpr int maxVoices = 128;
} // namespace limits

/** The voice engine. Every engine object holds a reference to it and reads its settings and
    shared scratch buffer directly.

    Settings written on the message thread and read on the audio, stream and load threads are
    atomics; a request that carries a value stores the value before the flag that announces it.
*/
class Sampler : public juce::MPESynthesiserBase
{
  public:
    explicit Sampler (bool unused = false);
    ~Sampler() override;

    void renderNextSubBlock (juce::AudioBuffer<float>& output, int startSample,
                             int numSamples) override;
    using juce::MPESynthesiserBase::renderNextSubBlock;

    /** Held by the processor for each whole block and by the threads that may start sounds.
        JUCE 7's own note-state lock is private, so the sampler keeps this one. */
    juce::CriticalSection& getNoteStateLock() noexcept { return noteStateLock; }

    // Settings
    std::atomic<int> interpolationQuality{1};
    std::atomic<float> compressorAmount{0.0f};
    std::atomic<int> pitchBendRange{2};
    std::atomic<int> perNotePitchBendRange{48};
    std::atomic<bool> mpeEnabled{false};
    std::atomic<int> streamJobSize{8192};
    std::atomic<int> preloadSize{10000};
    std::atomic<float> maxRepitch{36.0f};
    moodycamel::ReaderWriterQueue<std::pair<int, float>, 512> channelGainQueue{127};
    float channelGains[limits::maxSourceChannels];
    juce::AudioBuffer<float> workBuffer;
    SegmentCurve velocityCurve;
    std::atomic<int> tone{0};
    bool realtime = true;
    std::atomic<bool> forceSync{false};
    std::atomic<float> ambienceHoldTime{3.0f};
    std::atomic<float> glideTime{0.0f};

  private:
    juce::CriticalSection noteStateLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sampler)
};
} // namespace sampler2
