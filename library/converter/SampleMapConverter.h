#pragma once

#include "engine/model/FileBackedMapping.h"
#include "engine/model/LayerType.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

/** Converts sample sets of the older format (".plvx": an XML value tree over one "monolith"
    audio file) into ".sm2" mappings written beside them, on the "Sample Map Converter Thread",
    which runs only while requests wait. A monolith that is not a WAV file is re-encoded whole
    into a 24-bit WAV file beside it; the converted sounds play regions of that file.

    Files already there are never damaged: the WAV copy and the mapping are each written to a
    fresh sibling that replaces the old file only once that step has fully succeeded. A request
    that fails ends quietly, with one line on stderr; a later request for the set tries again.

    Calling order: construction, addListener for every listener, then queueConversion from one
    thread at a time (the message thread); removeListener only once the thread has stopped. */
class SampleMapConverter : public juce::Thread
{
  public:
    /** Told of every request taken from the queue, always on the converter thread: its
        progress, then exactly one of mappingConverted or mappingNotConverted. A listener that
        touches shared state or the engine hands the work to its own thread or guards it. */
    class Listener
    {
      public:
        /** setFile has been converted, and mapping (its state, JSON value and modification
            time) written to setFile's sibling "<base>.sm2". */
        virtual void mappingConverted (juce::File setFile, sampler2::FileBackedMapping mapping)
        {
            juce::ignoreUnused (setFile, mapping);
        }

        /** Re-encoding a set's monolith (not its WAV copy), from 0 to 1. setPath is the set
            file's full path as requested. Not sent for a WAV monolith. */
        virtual void onMonolithConversionProgress (juce::String setName, juce::String setPath,
                                                   juce::File monolithFile, float progress)
        {
            juce::ignoreUnused (setName, setPath, monolithFile, progress);
        }

        /** The request for setFile ended without a mapping: it failed, the thread was asked to
            exit during it, or this converter had converted the set already. Nothing was
            written beside the set. */
        virtual void mappingNotConverted (juce::File setFile) { juce::ignoreUnused (setFile); }

      protected:
        ~Listener() = default;
    };

    SampleMapConverter();

    /** Asks the thread to exit and waits for it without a time limit; queued requests are
        dropped. */
    ~SampleMapConverter() override;

    /** Queues setFile and starts the thread unless it is running; a request that arrives
        while the thread is finishing starts it again once it has ended. One producer at a
        time. */
    void queueConversion (const juce::File& setFile);

    /** Adding a listener twice changes nothing. Listeners are told in the order added. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Reads one set, gives it a WAV monolith and builds its mapping; nothing when any step
        fails (with one line on stderr) or the thread was asked to exit during re-encoding. */
    std::optional<sampler2::MappingState> convertSampler1Set (juce::File setFile);

    /** The mapping of a set tree whose monolith is the WAV file monolithWav, whose positions
        count frames at sampleRate; nothing when monolithWav cannot be read. Sound ids run from
        1 across the layers, and the mapping's next id is one above the last. */
    std::optional<sampler2::MappingState>
    convertSampler1Mapping (const juce::ValueTree& set, juce::File monolithWav, double sampleRate);

    /** The sound points of one "sounds" element, "multi" groups flattened in document order.
        soundCounter rises by one per sound and gives its id. Levels are measured on
        monolithReader in bounded blocks, each region clamped to the monolith; normaliseLevels
        sets every level to play an RMS of 0.01 times the sound's gain. Each point is
        validated as reading it back from a mapping file would (a region not known yet stays
        as computed). */
    immer::vector<sampler2::SoundPoint>
    convertSoundPoints (const juce::ValueTree& sounds, int& soundCounter,
                        const juce::File& monolithWav, double sampleRate,
                        juce::AudioFormatReader& monolithReader, bool normaliseLevels);

    /** The set's ".sm2" sibling. */
    static juce::File getMappingFile (const juce::File& setFile);

  private:
    // A region's level is measured in blocks of this many frames, whatever the region claims.
    static constexpr int levelBlockFrames = 65536;

    std::unique_ptr<juce::AudioBuffer<float>> scratchBuffer;
    std::vector<Listener*> listeners; // no lock: fixed while the thread runs
    moodycamel::ReaderWriterQueue<juce::String, 512> pendingSetPaths{127}; // 128 a block
    std::vector<juce::String> convertedSetPaths;
    const std::unordered_map<juce::String, sampler2::LayerType> layerTypesByName;

    std::mutex runningLock; // makes "queue empty, so end" and "queued, so start" one step each
    bool running = false;

    void run() override;
    bool finishIfIdle();
    void convertRequest (const juce::String& path);
    std::optional<sampler2::MappingState> readSet (const juce::File& setFile);
    sampler2::Layer convertLayer (const juce::ValueTree& element, int& soundCounter,
                                  const juce::File& monolithWav, double sampleRate,
                                  juce::AudioFormatReader& reader);
    sampler2::SoundPoint convertSound (const juce::ValueTree& sound, int id,
                                       const juce::File& monolithWav, double sampleRate,
                                       juce::AudioFormatReader& reader, bool normaliseLevels);
    float measureRms (juce::AudioFormatReader& reader, juce::int64 start, juce::int64 end);
    sampler2::FileBackedMapping writeMapping (const juce::File& setFile,
                                              const sampler2::MappingState& state);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleMapConverter)
};
