#include "engine/model/SoundInfo.h"

#include "engine/model/NamesExistingFile.h"
#include "engine/model/StateReading.h"

#include <algorithm>
#include <cstdint>

namespace sampler2
{
SoundInfo SoundInfo::validate (SoundInfo info) noexcept
{
    if (info.sourceEndSample <= 0 || info.sourceStartSample < 0)
        return info;

    // 64-bit so that start + crossfade cannot overflow; every result fits back into 32 bits.
    using Wide = std::int64_t;
    const Wide sourceStart = info.sourceStartSample;
    const Wide sourceEnd = info.sourceEndSample;

    // The source end is never raised to fit the crossfade: that would run past the end of the
    // file. A sound shorter than its crossfade gets a shorter crossfade instead.
    const Wide crossfade =
        std::max<Wide> (0, std::min<Wide> (info.loopCrossfadeSamples, sourceEnd - sourceStart));

    const Wide playbackStart = std::max<Wide> (info.playbackStartSample, sourceStart);
    const Wide playbackEnd =
        std::min (std::max<Wide> (info.playbackEndSample, playbackStart + crossfade), sourceEnd);
    const Wide offset =
        std::max<Wide> (0, std::min<Wide> (info.playbackOffset, playbackEnd - playbackStart));

    const Wide loopStartIn =
        info.loopStartSample > playbackEnd ? playbackStart : (Wide)info.loopStartSample;
    const Wide loopEndIn =
        info.loopEndSample < playbackStart ? playbackEnd : (Wide)info.loopEndSample;
    const Wide loopEnd = std::min (loopEndIn, playbackEnd);
    const Wide loopStart = std::min (std::max (loopStartIn, playbackStart), loopEnd - 1);
    const Wide loopCrossfade =
        std::max<Wide> (0, std::min<Wide> (crossfade, (loopEnd - loopStart) / 2 - 1));

    info.playbackStartSample = (int)playbackStart;
    info.playbackEndSample = (int)playbackEnd;
    info.playbackOffset = (int)offset;
    info.loopStartSample = (int)loopStart;
    info.loopEndSample = (int)loopEnd;
    info.loopCrossfadeSamples = (int)loopCrossfade;
    return info;
}
namespace
{
// An empty file is written as an empty path, so it reads back empty rather than as a folder.
juce::String relativePath (const juce::File& file, const juce::File& mappingFile)
{
    if (file.getFullPathName().isEmpty())
        return {};
    return file.getRelativePathFrom (mappingFile.getParentDirectory());
}

// A relative path where an absolute one belongs is taken beside the mapping file, never in
// whatever folder the program happens to run in; without a mapping file there is no file.
juce::File fileFromPath (const juce::String& path, const juce::File& mappingFile)
{
    if (path.isEmpty())
        return {};
    if (! juce::File::isAbsolutePath (path))
        return mappingFile.getFullPathName().isNotEmpty()
                   ? mappingFile.getSiblingFile (path.replaceCharacter ('\\', '/'))
                   : juce::File();
    return juce::File (path);
}

juce::File findSourceFile (const juce::String& relative, const juce::String& absolute,
                           const juce::File& mappingFile)
{
    if (relative.isNotEmpty() && namesExistingFile (mappingFile))
    {
        // Mappings written on Windows use backslashes.
        const auto candidate = mappingFile.getSiblingFile (relative.replaceCharacter ('\\', '/'));
        if (candidate.exists())
            return candidate;
    }
    return fileFromPath (absolute, mappingFile);
}
} // namespace

choc::value::Value SoundInfo::getState (const MappingStateOptions& options) const
{
    auto state = choc::value::createObject ("SoundInfo");
    state.addMember ("detectedPitchHz", detectedPitchHz);
    state.addMember ("sourceStartSample", (std::int32_t)sourceStartSample);
    state.addMember ("sourceEndSample", (std::int32_t)sourceEndSample);
    state.addMember ("playbackOffset", (std::int32_t)playbackOffset);
    state.addMember ("playbackStartSample", (std::int32_t)playbackStartSample);
    state.addMember ("playbackEndSample", (std::int32_t)playbackEndSample);
    state.addMember ("loopStartSample", (std::int32_t)loopStartSample);
    state.addMember ("loopEndSample", (std::int32_t)loopEndSample);
    state.addMember ("loopCrossfadeSamples", (std::int32_t)loopCrossfadeSamples);
    state.addMember ("loopMode", (std::int32_t)loopMode);
    state.addMember ("maxSample", maxSample);
    state.addMember ("rms", rms);
    state.addMember ("startOffsetTimeSeconds", startOffsetTimeSeconds);
    state.addMember ("reverse", reverse);
    state.addMember ("detuneSemitones", detuneSemitones);
    state.addMember ("isMorph", isMorph);
    if (options.includeAbsolutePaths)
        state.addMember ("sourceFileAbsolute", sourceFile.getFullPathName().toStdString());
    const auto& mapping = options.mappingFile;
    if (namesExistingFile (mapping) ||
        (options.relativeToMappingFileEvenIfMissing && mapping.getFullPathName().isNotEmpty()))
        state.addMember ("sourceFileRelative", relativePath (sourceFile, mapping).toStdString());
    return state;
}

SoundInfo SoundInfo::fromState (const choc::value::ValueView& state, const juce::File& mappingFile)
{
    using namespace stateReading;
    requireObject (state);

    SoundInfo info;
    info.detectedPitchHz = read (state, "detectedPitchHz", 0.0f);
    info.sourceStartSample = read (state, "sourceStartSample", 0);
    info.sourceEndSample = read (state, "sourceEndSample", 0);
    info.playbackOffset = read (state, "playbackOffset", 0);
    info.playbackStartSample = read (state, "playbackStartSample", 0);
    info.playbackEndSample = read (state, "playbackEndSample", 0);
    // Without loop members a sound loops over its whole playback range.
    info.loopStartSample = read (state, "loopStartSample", info.playbackStartSample);
    info.loopEndSample = read (state, "loopEndSample", info.playbackEndSample);
    info.loopCrossfadeSamples = read (state, "loopCrossfadeSamples", 2048);
    info.loopMode = read (state, "loopMode", 0);
    info.maxSample = read (state, "maxSample", 0.0f);
    info.rms = read (state, "rms", 0.0f);
    info.reverse = read (state, "reverse", false);
    info.startOffsetTimeSeconds = read (state, "startOffsetTimeSeconds", 0.0f);
    info.detuneSemitones = read (state, "detuneSemitones", 0.0f);
    info.isMorph = read (state, "isMorph", false);

    auto relative = readText (state, "sourceFileRelative", {});
    auto absolute = readText (state, "sourceFileAbsolute", {});
    if (hasMember (state, "sourceFile")) // the older form: one path for both
        relative = absolute = readText (state, "sourceFile", {});
    info.sourceFile = findSourceFile (juce::String::fromUTF8 (relative.c_str()),
                                      juce::String::fromUTF8 (absolute.c_str()), mappingFile);
    return validate (info);
}
} // namespace sampler2
