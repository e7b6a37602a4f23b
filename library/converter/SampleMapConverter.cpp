/*
 * Turns older sample sets into mapping files on a background thread and tells its listeners how
 * each request ended. queueConversion queues a path and starts the thread if needed; run passes
 * each path to convertRequest, which has readSet parse the set, obtain a WAV monolith and build
 * the mapping, and then has writeMapping store it beside the set. The running flag is read and
 * written under runningLock, so that no request is left behind when the thread ends. The listener
 * list has no lock, so it must be complete before the first request.
 */
#include "library/converter/SampleMapConverter.h"

#include "framework/core/RegularFile.h"
#include "library/converter/ConversionError.h"
#include "library/converter/ReplacementFile.h"
#include "library/converter/SetDocument.h"
#include "library/converter/SetPropertyReading.h"
#include "library/converter/WavMonolith.h"
#include "platform/choc/Json.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>

using namespace setPropertyReading;
using sampler2::LayerType;

namespace
{
constexpr double defaultSourceSampleRate = 48000.0;
// The RMS that levelDecibels brings a region to. A region measured at 0.05 is scaled by 0.2, which
// is about -14 dB at a gain of 1.
constexpr float normalisedRms = 0.01f;
constexpr int colourComponentCount = 255; // components 0 to 254
const juce::String noSustainTrigger ("Note Off (No Sustain)");
const sampler2::ADSRParams fixedNoteOnEnvelope{0.0f, 0.4f, 1.0f, 0.1f};

std::filesystem::path pathOf (const juce::File& file)
{
    return std::filesystem::path (file.getFullPathName().toStdString());
}

// Whether file lies in folder or below it, links followed, so that nothing the set names can
// lead the converter to write elsewhere.
bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    // A path that cannot be resolved counts as outside. weakly_canonical also accepts a path whose
    // last parts do not exist yet.
    std::error_code error;
    const auto parent =
        std::filesystem::weakly_canonical (pathOf (file.getParentDirectory()), error);
    if (error)
        return false;
    const auto root = std::filesystem::weakly_canonical (pathOf (folder), error);
    if (error)
        return false;
    // Compared component by component, not as text, so "/sets/ab" does not pass for a folder
    // inside "/sets/a". The folder itself passes.
    return std::mismatch (root.begin(), root.end(), parent.begin(), parent.end()).first ==
           root.end();
}

int clampToInt (juce::int64 value) noexcept
{
    return (int)std::clamp<juce::int64> (value, std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max());
}

// The whole part of a frame position, toward zero; far beyond any int, and 0 for NaN.
juce::int64 wholeFrames (double frames) noexcept
{
    if (std::isnan (frames))
        return 0;
    // Small enough that a start position can be added in 64 bits without overflow; convertSound
    // narrows the sum with clampToInt afterwards.
    constexpr double limit = 1.0e15;
    return (juce::int64)std::clamp (frames, -limit, limit);
}

juce::int64 secondsToFrames (double seconds, double rate) noexcept
{
    return wholeFrames ((double)(float)seconds * rate);
}

// A gain that is not a finite number keeps the property's default, 1.
float finiteGain (double value) noexcept
{
    const auto gain = (float)value;
    return std::isfinite (gain) ? gain : 1.0f;
}

// A region whose loudness is unknown (0, or not a number) cannot be normalised: scale 1.
float levelDecibels (float gain, float rms, bool normalise) noexcept
{
    const auto scale = normalise && rms > 0.0f && std::isfinite (rms) ? normalisedRms / rms : 1.0f;
    // A very small RMS can push the product beyond the range of a float. The gain alone is used
    // then, which finiteGain has already made finite.
    auto factor = scale * gain;
    if (! std::isfinite (factor))
        factor = gain;
    return juce::Decibels::gainToDecibels (factor);
}

std::string randomColour()
{
    auto& random = sampler2::Layer::getColourRandom();
    const auto red = random.nextInt (colourComponentCount);
    const auto green = random.nextInt (colourComponentCount);
    const auto blue = random.nextInt (colourComponentCount);
    return "rgb(" + std::to_string (red) + "," + std::to_string (green) + "," +
           std::to_string (blue) + ")";
}

// The second "|" field of "noteVel", as atoi reads it; 0 without one.
int recordedVelocity (const juce::ValueTree& sound)
{
    if (sound.getNumChildren() == 0)
        return 0;
    const auto text = readText (sound.getChild (0), "noteVel");
    const auto bar = text.indexOfChar ('|');
    if (bar < 0)
        return 0;
    // Only the text between the first two bars is read, or all that follows the first when there
    // is no second: "60|100|2" gives 100.
    return atoiInteger (text.substring (bar + 1).upToFirstOccurrenceOf ("|", false, false));
}

// "path" should be absolute; juce::File asserts on any other, so resolve that as it would.
juce::File fileFromPath (const juce::String& path)
{
    return path.isEmpty() ? juce::File()
                          : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

std::unique_ptr<juce::AudioFormatReader> openMonolith (const juce::File& monolithWav)
{
    if (! RegularFile::isRegularFile (monolithWav))
        return nullptr;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (monolithWav));
}
} // namespace

SampleMapConverter::SampleMapConverter()
    : juce::Thread ("Sample Map Converter Thread"), layerTypesByName (sampler2::getLayerTypeNames())
{
}

SampleMapConverter::~SampleMapConverter()
{
    // The thread uses this object's members, so it must have ended before they are destroyed. The
    // wait has no time limit, and queued requests that were not begun are dropped.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void SampleMapConverter::queueConversion (const juce::File& setFile)
{
    // Queued before the lock is taken: finishIfIdle, which looks at the queue under that lock,
    // then either sees this path or has already cleared running, and the code below starts a new
    // run.
    pendingSetPaths.enqueue (setFile.getFullPathName());

    const std::scoped_lock lock (runningLock);
    if (running)
        return; // the thread takes it: it looks at the queue under this lock before it ends
    // A run that found the queue empty may still be on its way out; it takes no lock there.
    waitForThreadToExit (-1);
    // If the thread cannot be started, running stays false and the path stays queued, so the next
    // call tries again and that run takes both.
    running = startThread();
}

void SampleMapConverter::addListener (Listener* listener)
{
    // A listener added twice would otherwise hear each event twice.
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void SampleMapConverter::removeListener (Listener* listener)
{
    jassert (! isThreadRunning()); // the thread walks the list without a lock
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

juce::File SampleMapConverter::getMappingFile (const juce::File& setFile)
{
    return setFile.withFileExtension ("sm2");
}

void SampleMapConverter::run()
{
    while (! threadShouldExit())
    {
        juce::String path;
        if (! pendingSetPaths.try_dequeue (path))
        {
            if (finishIfIdle())
                return;
            // A path arrived between the failed dequeue and the look under the lock, so the loop
            // goes round to take it.
            continue;
        }
        try
        {
            convertRequest (path);
        }
        catch (...) // from a listener: the thread must still end through the lock below
        {
            std::cerr << "A listener of the sample set converter failed on '" << path << "'"
                      << std::endl;
        }
    }
    // Requests still queued wait for the next start.
    const std::scoped_lock lock (runningLock);
    // Reached when the thread was asked to end. Without this, later calls of queueConversion would
    // believe a run was still active and would never start one.
    running = false;
}

// Looks at the queue and clears running within one hold of the lock. Split in two, a request could
// arrive in between, find running still true and wait in the queue with no thread to take it.
bool SampleMapConverter::finishIfIdle()
{
    const std::scoped_lock lock (runningLock);
    if (pendingSetPaths.peek() != nullptr)
        return false;
    running = false;
    return true;
}

void SampleMapConverter::convertRequest (const juce::String& path)
{
    const juce::File setFile (path);
    std::optional<sampler2::FileBackedMapping> mapping;
    // File identity is case-sensitive here, so only the same path names the same set.
    if (std::find (convertedSetPaths.begin(), convertedSetPaths.end(), path) ==
        convertedSetPaths.end())
    {
        try
        {
            auto state = readSet (setFile);
            if (state.has_value() && ! threadShouldExit())
                mapping = writeMapping (setFile, *state);
        }
        catch (const std::exception& error)
        {
            std::cerr << "Sample set '" << path << "' was not converted: " << error.what()
                      << std::endl;
        }
        catch (...)
        {
            std::cerr << "Sample set '" << path << "' was not converted" << std::endl;
        }
    }

    // Still empty when this object has converted the same path before, when reading or writing
    // threw, or when the thread was asked to end. Listeners hear the same event for all of these.
    // A failed path is not recorded, so it can be requested again.
    if (! mapping.has_value())
    {
        for (auto* listener : listeners)
            listener->mappingNotConverted (setFile);
        return;
    }
    // Recorded before the listeners are called, so a listener that throws does not cause the set
    // to be converted a second time.
    convertedSetPaths.push_back (path);
    for (auto* listener : listeners)
        listener->mappingConverted (setFile, *mapping);
}

// Does the reading half of a conversion on the calling thread, without the queue: no mapping file
// is written and the path is not recorded as converted. Listeners still get the monolith's
// progress, and errors go to stderr and give nothing.
std::optional<sampler2::MappingState> SampleMapConverter::convertSampler1Set (juce::File setFile)
{
    try
    {
        return readSet (setFile);
    }
    catch (const std::exception& error)
    {
        std::cerr << "Sample set '" << setFile.getFullPathName()
                  << "' was not converted: " << error.what() << std::endl;
    }
    catch (...)
    {
        std::cerr << "Sample set '" << setFile.getFullPathName() << "' was not converted"
                  << std::endl;
    }
    return std::nullopt;
}

std::optional<sampler2::MappingState> SampleMapConverter::readSet (const juce::File& setFile)
{
    if (! RegularFile::isRegularFile (setFile))
        throw ConversionError ("it is not a file");
    const auto set = setDocument::read (setFile);
    const auto setName = readText (set, "name");
    const auto setPath = setFile.getFullPathName();

    // One rate serves the whole set: that of the first sound in the first layer, or 48000 if that
    // sound names none. It stays at -1 when the first layer has no sounds.
    auto rate = -1.0;
    if (set.getNumChildren() > 0)
    {
        const auto sounds = set.getChild (0).getChildWithName ("sounds");
        if (sounds.getNumChildren() > 0)
            rate = readDecimal (sounds.getChild (0), "sourceSampleRate", defaultSourceSampleRate);
    }

    // The name comes from the set and may be absolute or climb with "..", and getSiblingFile
    // follows both, hence the folder check below.
    const auto monolith = setFile.getSiblingFile (readText (set, "monolithpath"));
    // Only a WAV monolith is never written beside; any other must be the set's own.
    if (! monolith.hasFileExtension ("wav") &&
        ! isInsideFolder (monolith, setFile.getParentDirectory()))
        throw ConversionError ("its monolith '" + monolith.getFullPathName().toStdString() +
                               "' lies outside the set's folder");

    const auto wav = WavMonolith::make (
        monolith, rate, [this] { return threadShouldExit(); },
        [&] (float progress)
        {
            for (auto* listener : listeners)
                listener->onMonolithConversionProgress (setName, setPath, monolith, progress);
        });
    // Not an error: convertRequest prints nothing for it and reports the set as not converted.
    if (! wav.has_value())
        return std::nullopt;

    auto mapping = convertSampler1Mapping (set, wav->file, wav->positionRate);
    if (! mapping.has_value())
        throw ConversionError ("its WAV monolith '" + wav->file.getFullPathName().toStdString() +
                               "' cannot be read");
    return mapping;
}

std::optional<sampler2::MappingState>
SampleMapConverter::convertSampler1Mapping (const juce::ValueTree& set, juce::File monolithWav,
                                            double sampleRate)
{
    const auto reader = openMonolith (monolithWav);
    if (reader == nullptr)
        return std::nullopt;

    // Shared by all layers through a reference, so ids are unique in the whole mapping and start
    // at 1. Layers of 3 and 2 sounds get ids 1 to 3 and 4 to 5, and nextSoundID becomes 6.
    int soundCounter = 0;
    std::vector<sampler2::Layer> layers;
    for (const auto& element : set)
        layers.push_back (convertLayer (element, soundCounter, monolithWav, sampleRate, *reader));

    sampler2::MappingState mapping (
        immer::flex_vector<sampler2::Layer> (layers.begin(), layers.end()),
        readText (set, "name").toStdString());
    mapping.nextSoundID = soundCounter + 1;
    return mapping;
}

sampler2::Layer SampleMapConverter::convertLayer (const juce::ValueTree& element, int& soundCounter,
                                                  const juce::File& monolithWav, double sampleRate,
                                                  juce::AudioFormatReader& reader)
{
    sampler2::Layer layer (readText (element, "layername").toStdString(), randomColour());
    layer.visible = readFlag (element, "visible", true);

    const auto trigger = readText (element, "trigger");
    const auto type = layerTypesByName.find (trigger);
    // An unknown or missing trigger name becomes an ordinary note-on layer instead of stopping the
    // conversion.
    layer.type = type != layerTypesByName.end() ? type->second : LayerType::noteOn;
    const auto noSustain = trigger == noSustainTrigger;
    // Depends on the trigger's text, not on the type found for it. The repitch setting made here
    // has to be kept when the first sound is read below, which is why that line tests noSustain
    // again.
    if (noSustain)
    {
        layer.ignoreSustain = true;
        layer.retriggerMode = 2;
        layer.repitch = false;
    }
    layer.layerGainDB =
        juce::Decibels::gainToDecibels (finiteGain (readDecimal (element, "gain", 1.0)));

    const auto sounds = element.getChildWithName ("sounds");
    if (sounds.getNumChildren() > 0)
    {
        // The older format keeps these settings on the sounds, the mapping keeps them on the
        // layer: the first child speaks for all of them, and differing values in later ones are
        // not used. A layer without sounds keeps the defaults of sampler2::Layer.
        const auto first = sounds.getChild (0);
        layer.minVelocityThreshold = (float)readDecimal (first, "minVelocity", 0.0);
        layer.maxNoteOnTime = (float)readDecimal (first, "maxNoteOnLength", 0.0);
        // With -1 as the default, a missing property counts as switched on; only a stored 0
        // switches it off.
        layer.repitch = readInteger (first, "shouldRepitch", -1) != 0 && ! noSustain;
        layer.useNoteOnVelocity = readInteger (first, "shouldUseVelocity", -1) != 0;
        // An envelope stored in the set is not used for plain note-on layers. Every other type
        // reads its own, taking the fixed values for whichever parts are missing.
        if (layer.type == LayerType::noteOn)
            layer.adsr = fixedNoteOnEnvelope;
        else
            layer.adsr = {(float)readDecimal (first, "attack", fixedNoteOnEnvelope.attack),
                          (float)readDecimal (first, "decay", fixedNoteOnEnvelope.decay),
                          (float)readDecimal (first, "sustain", fixedNoteOnEnvelope.sustain),
                          (float)readDecimal (first, "release", fixedNoteOnEnvelope.release)};
    }

    // One buffer serves all measurements of the layer and is released after it, so its memory is
    // not held between layers or conversions.
    scratchBuffer = std::make_unique<juce::AudioBuffer<float>>();
    // One-shot layers differ in two ways: their levels are left as recorded instead of being
    // normalised, and their sounds get loop mode 1 instead of 0.
    const auto oneShot = layer.type == LayerType::noteOn1;
    auto points =
        convertSoundPoints (sounds, soundCounter, monolithWav, sampleRate, reader, ! oneShot);
    scratchBuffer.reset();

    std::vector<sampler2::SoundPoint> looped;
    for (auto point : points)
    {
        // A box's content is immutable, so the sound's information is copied out, changed and put
        // into a new box.
        auto info = *point.soundInfo;
        info.loopMode = oneShot ? 1 : 0;
        point.soundInfo = immer::box<sampler2::SoundInfo> (info);
        looped.push_back (point);
    }
    sampler2::LayerNoteGroup group;
    group.soundPoints = immer::vector<sampler2::SoundPoint> (looped.begin(), looped.end());
    layer.noteGroups = immer::vector<sampler2::LayerNoteGroup>{group};
    return layer;
}

immer::vector<sampler2::SoundPoint> SampleMapConverter::convertSoundPoints (
    const juce::ValueTree& sounds, int& soundCounter, const juce::File& monolithWav,
    double sampleRate, juce::AudioFormatReader& monolithReader, bool normaliseLevels)
{
    // Needed when the call does not come through convertLayer, since measureRms uses the buffer
    // without checking it. Nested calls find it already made.
    if (scratchBuffer == nullptr)
        scratchBuffer = std::make_unique<juce::AudioBuffer<float>>();

    std::vector<sampler2::SoundPoint> points;
    for (const auto& child : sounds)
    {
        if (child.hasType ("multi"))
        {
            // A "multi" is flattened: its sounds join the same list at the place where it stood,
            // to any depth. A sound, a multi of two and another sound become four points with ids
            // in that order.
            for (const auto& point :
                 convertSoundPoints (child.getChildWithName ("sounds"), soundCounter, monolithWav,
                                     sampleRate, monolithReader, normaliseLevels))
                points.push_back (point);
        }
        else if (child.hasType ("sound"))
        {
            // Incremented before use, so the first id is 1. Children of other types are skipped
            // and use up no id.
            points.push_back (convertSound (child, ++soundCounter, monolithWav, sampleRate,
                                            monolithReader, normaliseLevels));
        }
    }
    return immer::vector<sampler2::SoundPoint> (points.begin(), points.end());
}

sampler2::SoundPoint SampleMapConverter::convertSound (const juce::ValueTree& sound, int id,
                                                       const juce::File& monolithWav,
                                                       double sampleRate,
                                                       juce::AudioFormatReader& reader,
                                                       bool normaliseLevels)
{
    // Positions are summed in 64 bits: the file may hold any integers.
    const juce::int64 start = readInteger (sound, "monolithStartSample", 0);
    const juce::int64 end = readInteger (sound, "monolithEndSample", 0);

    sampler2::SoundInfo info;
    info.sourceStartSample = clampToInt (start);
    info.sourceEndSample = clampToInt (end);
    // Playback positions are stored relative to the sound's start in the monolith and become
    // absolute here. A start of 1000 with startSample 50 and endSample 900 plays from 1050 to
    // 1900.
    info.playbackStartSample = clampToInt (start + readInteger (sound, "startSample", 0));
    info.playbackEndSample = clampToInt (start + readInteger (sound, "endSample", 0));
    info.playbackOffset = 0;
    // Loop points are stored in seconds from the same start: with a start of 1000 and a rate of
    // 44100, a loopStart of 0.5 becomes 23050.
    info.loopStartSample =
        clampToInt (start + secondsToFrames (readDecimal (sound, "loopStart", 0.0), sampleRate));
    info.loopEndSample =
        clampToInt (start + secondsToFrames (readDecimal (sound, "loopEnd", 0.0), sampleRate));
    // The crossfade is a length, not a position, so no start is added; it is converted at the WAV
    // reader's own rate.
    info.loopCrossfadeSamples = clampToInt (
        secondsToFrames (readDecimal (sound, "loopCrossfadeSeconds", 0.0), reader.sampleRate));
    info.maxSample = (float)readDecimal (sound, "maxSample", -1.0);

    const auto root = readInteger (sound, "rootMidiNote", 0);
    // Equal temperament with note 69 at 440 Hz, so 57 gives 220 and 81 gives 880. The subtraction
    // is done in 64 bits because the set may hold any integer, even the lowest.
    info.detectedPitchHz = 440.0f * std::pow (2.0f, (float)((juce::int64)root - 69) / 12.0f);

    info = sampler2::SoundInfo::validate (info); // no change unless the region is known
    // Measured in the monolith before the source file is chosen below. An empty or reversed region
    // gives 0, which levelDecibels takes as unknown loudness and does not scale.
    info.rms = info.sourceEndSample > info.sourceStartSample
                   ? measureRms (reader, info.sourceStartSample, info.sourceEndSample)
                   : 0.0f;

    if (readFlag (sound, "usingMonolith", false))
        info.sourceFile = monolithWav;
    else
    {
        info.sourceFile = fileFromPath (readText (sound, "path"));
        // For a sound with a file of its own the monolith region does not apply, so the source
        // region becomes the range that is played.
        info.sourceStartSample = info.playbackStartSample;
        info.sourceEndSample = info.playbackEndSample;
    }

    sampler2::SoundPoint point;
    point.pointMidiNote = root;
    // Scaled from MIDI's range to 0 to 1: 127 gives 1 and 64 about 0.504.
    point.pointVelocity = (float)recordedVelocity (sound) / 127.0f;
    point.playbackLevelDb =
        levelDecibels (finiteGain (readDecimal (sound, "gain", 1.0)), info.rms, normaliseLevels);
    point.shouldRepitch = true;
    point.detuneCents = (float)readInteger (sound, "detuneCents", 0);
    point.velocityThreshold = 0.0f;
    point.soundInfo = immer::box<sampler2::SoundInfo> (info);
    point.soundID = id;
    // As the mapping file will read back: a sound of its own file has a new region to fit, and
    // note and velocity are held to their ranges. A region still unknown stays as computed.
    return sampler2::SoundPoint::validate (point);
}

float SampleMapConverter::measureRms (juce::AudioFormatReader& reader, juce::int64 start,
                                      juce::int64 end)
{
    // Only what the monolith holds is measured, a block at a time, so a region claiming any
    // length costs one block of memory.
    const auto length = std::max<juce::int64> (0, reader.lengthInSamples);
    // The start is clamped first because it is the lower bound for the end; std::clamp needs its
    // bounds in order. With 1500 frames in the file, a region from 900 to 2000 is measured from
    // 900 to 1500.
    start = std::clamp<juce::int64> (start, 0, length);
    end = std::clamp<juce::int64> (end, start, length);
    if (end <= start)
        return 0.0f;

    const auto blockFrames = (int)std::min<juce::int64> (levelBlockFrames, end - start);
    // The last argument lets the buffer keep its memory when a later region needs a smaller block.
    // Old content is not preserved, as each read overwrites it.
    scratchBuffer->setSize (1, blockFrames, false, false, true);
    double sumOfSquares = 0.0;
    for (auto position = start; position < end;)
    {
        const auto count = (int)std::min<juce::int64> (blockFrames, end - position);
        auto* samples = scratchBuffer->getWritePointer (0);
        // One destination channel is passed, so the level is that of the first channel alone. A
        // failed read stops the whole set instead of giving a level from partial data.
        if (! reader.read (&samples, 1, position, count))
            throw ConversionError ("the WAV monolith cannot be read");
        for (int i = 0; i < count; ++i)
            sumOfSquares += (double)samples[i] * (double)samples[i];
        position += count;
    }
    const auto rms = (float)std::sqrt (sumOfSquares / (double)(end - start));
    // A file of floating-point samples can hold NaN or infinity; 0 then marks the loudness as
    // unknown.
    return std::isfinite (rms) ? rms : 0.0f;
}

sampler2::FileBackedMapping SampleMapConverter::writeMapping (const juce::File& setFile,
                                                              const sampler2::MappingState& state)
{
    const auto mappingFile = getMappingFile (setFile);
    MappingStateOptions options;
    options.mappingFile = mappingFile;
    options.includeAbsolutePaths = true;
    options.relativeToMappingFileEvenIfMissing = true; // the file appears only once complete
    auto value = state.getState (options);
    const auto text = choc::json::toString (value);

    const auto where = "'" + mappingFile.getFullPathName().toStdString() + "'";
    // Checked separately because a rename needs write access to the folder only and would replace
    // even a write-protected mapping.
    if (! ReplacementFile::canReplace (mappingFile))
        throw ConversionError ("the mapping " + where + " cannot be replaced");
    // Each throw below leaves the old mapping untouched, and this object's destructor removes the
    // unfinished sibling.
    ReplacementFile replacement (mappingFile);
    if (! replacement.wasCreated())
        throw ConversionError ("no file can be written beside " + where);
    {
        // The stream lives in its own block so that it is closed before the size is checked and
        // the file renamed.
        juce::FileOutputStream out (replacement.getFile());
        if (! out.openedOk() || ! out.write (text.data(), text.size()))
            throw ConversionError ("cannot write " + where);
        // Written data may still sit in the stream's buffer, so an error such as a full disk can
        // show only after the flush.
        out.flush();
        if (out.getStatus().failed())
            throw ConversionError ("cannot write " + where);
    }
    // A last guard before the old mapping is given up: a file shorter or longer than the text is
    // not renamed.
    if (replacement.getFile().getSize() != (juce::int64)text.size() ||
        ! replacement.replaceTarget())
        throw ConversionError ("cannot write " + where);

    // Built once the file is in place, so its modification time is that of the written file.
    return sampler2::FileBackedMapping (mappingFile, state, std::move (value));
}
