#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace palvex
{
class Parameter;

/** What the parameters built from the declarations ask of the processor that owns them: other
    parameters (a ratio), the sample rate (sample counts) and the tempo and time signature
    (tempo-synced lengths). The framework processor implements it; it outlives its parameters.

    The tempo, sample rate and time signature are read on the audio thread, inside the DSP
    conversions, and must not allocate or lock. */
class ParameterHost
{
  public:
    /** The parameter with that uid, or nullptr. Message thread, while declarations load. */
    virtual Parameter* getParameter (const juce::String& uid) = 0;
    /** The effective tempo of the last block, in BPM. */
    virtual double getCurrentBPM() const noexcept = 0;
    /** The sample rate as seen by the last block (48000 before the first). */
    virtual double getLastSampleRate() const noexcept = 0;
    /** The host's time signature from the last block's position, when it gave one. */
    virtual juce::Optional<juce::AudioPlayHead::TimeSignature>
    getTimeSignature() const noexcept = 0;

  protected:
    ~ParameterHost() = default;
};
} // namespace palvex
