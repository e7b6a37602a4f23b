/*
 * Turns one point to and from its saved form and repairs it on the way. Reading ends in validate,
 * which then has no sound data and so leaves an unknown source end open. Validating again once
 * sound data with a reader is attached fills that end in and passes the finished description on to
 * the data.
 */
#include "engine/model/SoundPoint.h"

#include "engine/loading/SoundData.h"
#include "engine/model/StateReading.h"

#include <algorithm>
#include <limits>

namespace sampler2
{
SoundPoint SoundPoint::validate (SoundPoint point)
{
    point.pointMidiNote = std::clamp (point.pointMidiNote, 0, 127);
    // NaN fails the comparison and becomes 0, where std::clamp would let it through.
    point.pointVelocity = point.pointVelocity >= 0.0f ? std::min (point.pointVelocity, 1.0f) : 0.0f;
    point.soundInfo = immer::box<SoundInfo> (SoundInfo::validate (*point.soundInfo));

    if (point.soundData == nullptr)
        return point;
    const auto reader = point.soundData->getReader();
    if (reader == nullptr)
        return point;

    // The reader counts in 64 bits, so a longer file is cut at the int maximum instead of
    // wrapping.
    const auto length =
        (int)std::min<juce::int64> (reader->getLengthInSamples(), std::numeric_limits<int>::max());
    auto info = *point.soundInfo;
    // The source end comes first because the playback end copies it: with both at 0 and 48000
    // frames in the file, source, playback and loop all end at 48000.
    if (info.sourceEndSample <= 0)
        info.sourceEndSample = length;
    if (info.playbackEndSample <= 0)
        info.playbackEndSample = info.loopEndSample = info.sourceEndSample;
    // The first pass left the regions untouched if the source end was unknown; only now can they
    // be put in order.
    point.soundInfo = immer::box<SoundInfo> (SoundInfo::validate (info));
    point.soundData->setSoundInfo (*point.soundInfo, true);
    return point;
}

SoundPoint SoundPoint::fromState (const choc::value::ValueView& state,
                                  const juce::File& mappingFile)
{
    using namespace stateReading;
    requireObject (state);

    SoundPoint point;
    point.soundID = read (state, "soundID", 0);
    // A missing member becomes a void view, which SoundInfo::fromState rejects, so it throws
    // instead of yielding a default sound.
    point.soundInfo = immer::box<SoundInfo> (SoundInfo::fromState (
        hasMember (state, "soundInfo") ? state["soundInfo"] : choc::value::ValueView(),
        mappingFile));
    point.playbackLevelDb = read (state, "playbackLevelDb", 0.0f);
    point.pointVelocity = read (state, "pointVelocity", 0.5f);
    point.shouldRepitch = read (state, "shouldRepitch", true);
    point.detuneCents = read (state, "detuneCents", 0.0f);
    point.pointMidiNote = read (state, "pointMidiNote", 60);
    point.velocityThreshold = read (state, "velocityThreshold", 0.0f);
    return validate (point);
}

choc::value::Value SoundPoint::getState (const MappingStateOptions& options) const
{
    auto state = choc::value::createObject ("SoundPoint");
    state.addMember ("playbackLevelDb", playbackLevelDb);
    state.addMember ("pointVelocity", pointVelocity);
    state.addMember ("shouldRepitch", shouldRepitch);
    state.addMember ("detuneCents", detuneCents);
    state.addMember ("pointMidiNote", (std::int32_t)pointMidiNote);
    state.addMember ("velocityThreshold", velocityThreshold);
    // Validates a copy, since the public fields may have been set without it.
    state.addMember ("soundInfo", SoundInfo::validate (*soundInfo).getState (options));
    state.addMember ("soundID", (std::int32_t)soundID);
    if (options.includeRuntimeInfo)
    {
        state.addMember ("loaded", soundData != nullptr && soundData->isLoaded());
        state.addMember ("sourceSampleRate",
                         soundData != nullptr ? soundData->sampleRate.load() : 0.0);
        state.addMember ("sourceChannels",
                         (std::int32_t) (soundData != nullptr ? soundData->numChannels.load() : 0));
    }
    return state;
}
} // namespace sampler2
