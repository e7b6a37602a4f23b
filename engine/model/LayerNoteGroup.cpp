/*
 * Reads and writes a group of sound points, and picks the point that a starting note should play.
 * The pick is a single pass that keeps two candidates, the best point at or above the wanted pitch
 * and the best one below it, and chooses between them only at the end. Nothing in the group
 * changes during the pass, so the candidates are held as pointers and one point is copied on
 * return.
 */
#include "engine/model/LayerNoteGroup.h"

#include "engine/loading/SoundData.h"
#include "engine/model/StateReading.h"

#include <cmath>
#include <vector>

namespace sampler2
{
LayerNoteGroup LayerNoteGroup::fromState (const choc::value::ValueView& state,
                                          const juce::File& mappingFile)
{
    using namespace stateReading;
    requireObject (state);

    LayerNoteGroup group;
    if (hasMember (state, "soundPoints"))
    {
        std::vector<SoundPoint> points;
        forEachElement (state["soundPoints"], [&] (const choc::value::ValueView& element)
                        { points.push_back (SoundPoint::fromState (element, mappingFile)); });
        group.soundPoints = immer::vector<SoundPoint> (points.begin(), points.end());
    }
    group.visible = read (state, "visible", true);
    return group;
}

std::optional<std::pair<SoundPoint, float>>
LayerNoteGroup::getBestSound (int note, float tone, float velocity) const noexcept
{
    const auto wanted = (float)note - tone;
    const SoundPoint* above = nullptr;
    const SoundPoint* below = nullptr;
    // Scores are sums of absolute values and so never negative, which lets -1 mean that no
    // candidate has been found on that side.
    auto bestAbove = -1.0f;
    auto bestBelow = -1.0f;

    for (const auto& point : soundPoints)
    {
        const auto* data = point.soundData.get();
        if (data == nullptr || ! data->isLoaded())
            continue;

        // The repitch limit is the one the preload was read for, which may be older than the
        // sampler's current maximum when pooled data is reused.
        const auto pointNote = (float)point.pointMidiNote;
        // The limit is measured from the played note, without tone, while the score below uses
        // wanted. A tone therefore changes which point fits best, but not which points are
        // allowed.
        if (std::abs ((float)note - pointNote) > data->preloadRepitch.load())
            continue;

        // With wanted 60 and velocity 0.5, a point at note 62 and velocity 0.7 scores 2 / 127 * 10
        // + 0.2, about 0.36.
        const auto score = std::abs (wanted - pointNote) / 127.0f * 10.0f +
                           std::abs (velocity - point.pointVelocity);
        if (wanted <= pointNote)
        {
            if (bestAbove < 0.0f || score < bestAbove)
            {
                above = &point;
                bestAbove = score;
            }
        }
        else if (bestBelow < 0.0f || score < bestBelow)
        {
            below = &point;
            bestBelow = score;
        }
    }

    // The side is decided before the score. With wanted 60 and equal velocities, a point at 72
    // (about 0.94) is returned over one at 59 (about 0.08), provided its repitch limit covers 12
    // semitones.
    if (above != nullptr)
        return std::pair{*above, bestAbove};
    if (below != nullptr)
        return std::pair{*below, bestBelow};
    return std::nullopt;
}

choc::value::Value LayerNoteGroup::getState (const MappingStateOptions& options) const
{
    auto points = choc::value::createEmptyArray();
    for (const auto& point : soundPoints)
        points.addArrayElement (point.getState (options));

    auto state = choc::value::createObject ("LayerNoteGroup");
    state.addMember ("soundPoints", points);
    state.addMember ("visible", visible);
    return state;
}
} // namespace sampler2
