#pragma once

#include "instrument/QuorlinProcessor.h"

#include "engine/loading/SoundData.h"
#include "tests/instrument/RecordedInstrument.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RecordingWebUIConnection.h"
#include "tests/support/Spectrum.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/TestMappingFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace instrument_test
{
constexpr double rate = 44100.0;

inline int samplesOf (double seconds) { return (int)std::lround (seconds * rate); }

/** A headless instrument in a temporary home, on a recording web connection: prepared,
    driven block by block with MIDI at sample positions, both channels recorded. No editor,
    so no web view exists. Sounds are generated sines, wholly preloaded, so that nothing
    streams and which sound played shows in the spectrum. */
struct InstrumentRig
{
    explicit InstrumentRig (bool realtime = false, int blockSize = 512) : block (blockSize)
    {
        processor = makeRecordedInstrument (connectionPointer);
        processor->setNonRealtime (! realtime);
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        processor->getSampler().preloadSize = 1 << 20;
        midi.ensureSize (8192);
        // Past the new sampler's stop and the parameters' first smoothing.
        for (int i = 0; i < 4 || i * blockSize < samplesOf (0.02); ++i)
            renderBlock();
        clearRecording();
    }

    ~InstrumentRig() { processor.reset(); }

    sampler2::Sampler& sampler() { return processor->getSampler(); }

    /** The page's side of the connection. */
    testing_support::RecordingConnection& page() { return connectionPointer->recording; }

    /** A mono sine file in the home. */
    juce::File sine (const juce::String& name, double hz, double seconds = 2.0)
    {
        return testing_support::writeSine (home.getHome().getChildFile ("sounds/" + name + ".wav"),
                                           hz, seconds);
    }

    /** Reads the mapping file through the samples-folder cache and loads it as the page does
        (through the noise-gain transform), then renders until it plays, every sound read. */
    void loadMapping (const juce::File& file)
    {
        const auto mapping = cachedMapping (*processor, file);
        ASSERT_TRUE (mapping.has_value()) << file.getFullPathName();
        processor->getMappingFileAttachment().loadMapping ("rig", *mapping);
        waitUntilPlayable (*mapping->state->name);
    }

    /** Renders silent blocks, running the message loop between them, until the audio thread
        plays a mapping of that name whose every sound is read. */
    void waitUntilPlayable (const std::string& name)
    {
        const auto playable = [this, &name]
        {
            const auto& state = sampler().mappingManager.audioState;
            bool allLoaded = true;
            sampler2::MappingManager::forEachSoundPoint (state,
                                                         [&] (const sampler2::SoundPoint& point) {
                                                             allLoaded =
                                                                 allLoaded &&
                                                                 point.soundData != nullptr &&
                                                                 point.soundData->isLoaded();
                                                         });
            return *state.name == name && allLoaded;
        };
        const auto done = testing_support::pumpMessagesUntil (
            [&]
            {
                renderSilence();
                return playable();
            },
            10000);
        ASSERT_TRUE (done) << "the mapping " << name << " never played";
        clearRecording();
    }

    /** Sets a parameter's user value as the host does and runs the message loop until its
        listeners have heard of it. */
    void set (const char* uid, float userValue)
    {
        auto* parameter = processor->getParameter (uid);
        parameter->setValue (parameter->convertTo0to1 (userValue));
        testing_support::pumpMessagesFor (3 * palvex::Parameter::timerIntervalMs);
    }

    /** A message at a time from now, in the recording's time. */
    void at (double seconds, const juce::MidiMessage& message)
    {
        events.insert ({(int)recordedLeft.size() + samplesOf (seconds), message});
    }

    /** One block with the MIDI due in it. */
    void renderBlock (int numSamples = -1, int numChannels = 2)
    {
        numSamples = numSamples < 0 ? block : numSamples;
        const auto start = (int)recordedLeft.size();
        midi.clear();
        for (auto it = events.lower_bound (start);
             it != events.end() && it->first < start + numSamples; ++it)
            midi.addEvent (it->second, it->first - start);
        juce::AudioBuffer<float> output (numChannels, numSamples);
        processor->processBlock (output, midi);
        last = output;
        recordedLeft.insert (recordedLeft.end(), output.getReadPointer (0),
                             output.getReadPointer (0) + numSamples);
        const auto right = output.getReadPointer (std::min (1, numChannels - 1));
        recordedRight.insert (recordedRight.end(), right, right + numSamples);
    }

    void renderBlocks (int numBlocks)
    {
        for (int i = 0; i < numBlocks; ++i)
            renderBlock();
    }

    void renderFor (double seconds)
    {
        const auto end = recordedLeft.size() + (size_t)samplesOf (seconds);
        while (recordedLeft.size() < end)
            renderBlock();
    }

    /** A block that is not recorded and carries no MIDI. */
    void renderSilence()
    {
        juce::AudioBuffer<float> output (2, block);
        juce::MidiBuffer none;
        processor->processBlock (output, none);
    }

    /** The largest magnitude of both channels' recording. */
    float peak() const
    {
        float largest = 0.0f;
        for (const auto* recorded : {&recordedLeft, &recordedRight})
            for (const auto sample : *recorded)
                largest = std::max (largest, std::abs (sample));
        return largest;
    }

    void clearRecording()
    {
        events.clear();
        recordedLeft.clear();
        recordedRight.clear();
    }

    /** The strength of a frequency in one channel's recording between two times (seconds
        from the recording's start), per sample: half the amplitude of a sine. A Hann window
        keeps loud sines nearby from leaking into a silent one's strength. */
    double strength (double hz, double from, double to, int channel = 0) const
    {
        const auto& recorded = channel == 0 ? recordedLeft : recordedRight;
        const auto first = (size_t)samplesOf (from);
        const auto end = std::min ((size_t)samplesOf (to), recorded.size());
        if (end <= first + 1)
            return 0.0;
        const auto length = end - first;
        std::vector<float> windowed (length);
        for (size_t i = 0; i < length; ++i)
            windowed[i] =
                recorded[first + i] * (float)(1.0 - std::cos (juce::MathConstants<double>::twoPi *
                                                              (double)i / (double)(length - 1)));
        return testing_support::strengthAt (windowed.data(), length, hz, rate) / (double)length;
    }

    testing_support::TempHome home;
    std::unique_ptr<QuorlinProcessor> processor;
    std::vector<float> recordedLeft, recordedRight;
    juce::AudioBuffer<float> last;

  private:
    int block;
    juce::MidiBuffer midi;
    std::multimap<int, juce::MidiMessage> events;
    testing_support::RecordingWebUIConnection* connectionPointer = nullptr;
};
} // namespace instrument_test
