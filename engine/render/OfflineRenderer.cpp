/*
 * Turns a mapping and a timed MIDI sequence into a run of audio blocks on the calling thread. The
 * constructor puts driver and sampler in non-real-time mode; a load then publishes the mapping and
 * checks straight away that its sounds are loaded, reporting failures as RenderError. After that,
 * render seeds the random generators, runs one discarded block to settle the sampler, and lets
 * renderInBlocks cut the sequence and its tail into blocks that pass through the driver to the
 * sink.
 */
#include "engine/render/OfflineRenderer.h"

#include "engine/common/EngineRandom.h"
#include "engine/loading/FileBackedMappingLoadJob.h"
#include "engine/loading/SoundData.h"

namespace sampler2
{
namespace
{
// Room for the events of a busy block before the MIDI buffer has to grow.
constexpr int midiBufferBytes = 4096;

// Works by elimination for a sound already known not to be loaded: the file is missing, then
// unreadable, and what remains is put down to the region.
juce::String reasonWhyNotPlayable (const SoundPoint& point)
{
    if (! point.soundInfo->sourceFile.existsAsFile())
        return "no such sound file";
    if (point.soundData == nullptr || point.soundData->getReader() == nullptr ||
        ! point.soundData->getReader()->hasFile())
        return "cannot be read as audio";
    return "the sound's region reaches past the end of the file";
}

// The path a sound was written with: the reader leaves a sound's file empty when it finds
// none there.
juce::String writtenSoundPath (const choc::value::ValueView& mapping, std::size_t layer,
                               std::size_t group, std::size_t point)
{
    try
    {
        const auto info =
            mapping["layers"][layer]["noteGroups"][group]["soundPoints"][point]["soundInfo"];
        // The first key holding a non-empty string wins, so a relative path is reported ahead of
        // an absolute one.
        for (const auto* key : {"sourceFileRelative", "sourceFile", "sourceFileAbsolute"})
            if (info[key].isString() && ! info[key].getString().empty())
                return juce::String::fromUTF8 (info[key].getString().c_str());
    }
    catch (const std::exception&)
    {
    }
    // Also reached when walking the JSON throws; the caller takes an empty path as "no file was
    // written".
    return {};
}
} // namespace

OfflineRenderer::OfflineRenderer (Sampler& s, const OfflineRenderSettings& renderSettings)
    : sampler (s), settings (renderSettings), driver (s)
{
    // processBlock sets the sampler's mode from this flag on each block, so without it rendering
    // would go back to real time. The setRealtime call below covers loads made before the first
    // block.
    driver.setNonRealtime (true);
    driver.prepareToPlay (settings.sampleRate, settings.blockSize, settings.numChannels);
    // This thread is the audio thread from now on: loads and streams run on it, in order.
    sampler.setRealtime (false);
}

void OfflineRenderer::loadMappingFile (const juce::File& file)
{
    std::optional<FileBackedMapping> mapping;
    juce::String whyNot;
    // Parsing can fail in two ways, by an exception or by an empty result with whyNot filled in;
    // both become a RenderError for this file.
    try
    {
        mapping = FileBackedMapping::fromFile (file, &whyNot);
    }
    catch (const std::exception& e)
    {
        throw RenderError (file, juce::String ("not a mapping: ") + e.what());
    }
    if (! mapping.has_value())
        throw RenderError (file, whyNot);

    const auto& parsed = *mapping->parsedValue;
    try
    {
        sampler.loadFileBackedMapping (FileBackedMappingLoadJob (
            file.getFileNameWithoutExtension().toStdString(), *mapping, true, true));
    }
    catch (const std::exception& e)
    {
        throw RenderError (file, juce::String ("the mapping cannot be prepared: ") + e.what());
    }
    checkSoundsLoaded (sampler, file, &parsed);
}

void OfflineRenderer::loadMapping (const MappingState& mapping, const std::string& name)
{
    sampler.loadMapping (MappingLoadJob (name, mapping, true, true));
    checkSoundsLoaded (sampler, {}, nullptr);
}

void OfflineRenderer::checkSoundsLoaded (Sampler& sampler, const juce::File& mappingFile,
                                         const choc::value::ValueView* written)
{
    MappingState published;
    {
        // The state is copied under the lock so that the file checks and any throw below happen
        // without holding it.
        const juce::ScopedLock lock (sampler.getNoteStateLock());
        published = sampler.mappingManager.audioState;
    }

    // The indices also serve as the path into the written JSON, so published layers, groups and
    // points must keep the file's order for the right sound to be named.
    for (std::size_t l = 0; l < published.layers.size(); ++l)
    {
        const auto& groups = published.layers[l].noteGroups;
        for (std::size_t g = 0; g < groups.size(); ++g)
        {
            const auto& points = groups[g].soundPoints;
            for (std::size_t p = 0; p < points.size(); ++p)
            {
                const auto& point = points[p];
                if (point.soundData != nullptr && point.soundData->isLoaded())
                    continue;

                const auto& soundFile = point.soundInfo->sourceFile;
                if (soundFile != juce::File())
                    throw RenderError (
                        soundFile,
                        reasonWhyNotPlayable (point) +
                            (mappingFile == juce::File()
                                 ? juce::String()
                                 : " (a sound of " + mappingFile.getFullPathName() + ")"));
                const auto path =
                    written != nullptr ? writtenSoundPath (*written, l, g, p) : juce::String();
                throw RenderError (mappingFile, path.isEmpty()
                                                    ? juce::String ("a sound has no file")
                                                    : "no such sound file: " + path);
            }
        }
    }
}

juce::int64 OfflineRenderer::sampleAt (double seconds, double sampleRate) noexcept
{
    // At 44100 Hz, 0.5 s gives sample 22050; a negative time gives 0.
    return std::max<juce::int64> (0, std::llround (seconds * sampleRate));
}

juce::int64 OfflineRenderer::lengthInSamples (const juce::MidiMessageSequence& events,
                                              const OfflineRenderSettings& settings) noexcept
{
    // With the last event at 2 s, a 5 s tail and 44100 Hz, the length is 88200 + 220500 = 308700
    // samples. Without events only the tail remains.
    const auto last = events.getNumEvents() > 0
                          ? sampleAt (events.getEndTime(), settings.sampleRate)
                          : juce::int64 (0);
    return last + sampleAt (settings.tailSeconds, settings.sampleRate);
}

juce::int64
OfflineRenderer::getLengthInSamples (const juce::MidiMessageSequence& events) const noexcept
{
    return lengthInSamples (events, settings);
}

void OfflineRenderer::render (const juce::MidiMessageSequence& events, const BlockSink& sink)
{
    EngineRandom::seedThisThread (settings.seed);

    juce::AudioBuffer<float> block (settings.numChannels, settings.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (midiBufferBytes);

    // Serves the stop that a new sampler asks for and the MIDI set-up's note releases before
    // the first event, which would otherwise be dropped.
    driver.updateMPEConfiguration();
    // This block's audio never reaches the sink, so the output still begins at time 0 of the
    // sequence.
    driver.processBlock (block, midi);

    renderInBlocks (
        events, settings, block, midi,
        [this] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { driver.processBlock (b, m); },
        sink);
}

void OfflineRenderer::renderInBlocks (const juce::MidiMessageSequence& events,
                                      const OfflineRenderSettings& settings,
                                      juce::AudioBuffer<float>& block, juce::MidiBuffer& midi,
                                      const BlockRenderer& renderBlock, const BlockSink& sink)
{
    const auto length = lengthInSamples (events, settings);
    // Carries on across blocks, so an event is visited once; this relies on the events being in
    // time order.
    auto next = 0;
    for (juce::int64 start = 0; start < length; start += settings.blockSize)
    {
        // A length of 1000 with blocks of 512 gives 512 samples, then 488.
        const auto numSamples = (int)std::min<juce::int64> (settings.blockSize, length - start);
        // The memory is reused and not cleared, so renderBlock must overwrite or clear what the
        // previous block left.
        block.setSize (settings.numChannels, numSamples, false, false, true);

        midi.clear();
        for (; next < events.getNumEvents(); ++next)
        {
            const auto& message = events.getEventPointer (next)->message;
            const auto at = sampleAt (message.getTimeStamp(), settings.sampleRate);
            // Blocks are half-open: with 512 samples from 0, an event at 511 belongs here and one
            // at 512 opens the next block at position 0.
            if (at >= start + numSamples)
                break;
            // Meta events are passed over but still consumed. An event earlier than the block's
            // start is placed at position 0.
            if (! message.isMetaEvent())
                midi.addEvent (message, (int)std::max<juce::int64> (0, at - start));
        }

        renderBlock (block, midi);
        // The same buffer is refilled on the next pass, so a sink must copy whatever it wants to
        // keep.
        sink (block);
    }
}
} // namespace sampler2
