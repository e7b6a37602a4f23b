// GCC 12 at -O2 cannot see that an inner node holds at most 32 children and warns in the
// persistent vector's path copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include "engine/model/MappingState.h"
#pragma GCC diagnostic pop
#include "platform/choc/Json.h"

#include <benchmark/benchmark.h>

using namespace sampler2;

namespace
{
// A full piano: three layers, a note group per key, four velocities per group.
MappingState makePiano()
{
    immer::flex_vector<Layer> layers;
    // The id runs on across layers and keys: 3 layers x 88 keys x 4 velocities give 1056 points,
    // numbered 0 to 1055.
    int id = 0;
    for (int l = 0; l < 3; ++l)
    {
        Layer layer ("layer " + std::to_string (l), "#83af80");
        for (int note = 21; note <= 108; ++note)
        {
            LayerNoteGroup group;
            for (int v = 0; v < 4; ++v)
            {
                SoundInfo info;
                // The path leaves out the layer, so all three layers name the same 352 files (88
                // keys x 4 velocities).
                info.sourceFile = juce::File ("/samples/" + juce::String (note) + "-" +
                                              juce::String (v) + ".wav");
                info.sourceEndSample = info.playbackEndSample = info.loopEndSample = 441000;
                SoundPoint point;
                point.soundInfo = info;
                point.pointMidiNote = note;
                // Spreads the four points evenly up to full velocity: 0.25, 0.5, 0.75 and 1.0.
                point.pointVelocity = (float)(v + 1) / 4.0f;
                point.soundID = id++;
                // An immer push_back leaves its vector unchanged and returns a new one, so without
                // the assignment the point would be lost.
                group.soundPoints = group.soundPoints.push_back (point);
            }
            layer.noteGroups = layer.noteGroups.push_back (group);
        }
        layers = layers.push_back (layer);
    }
    return MappingState (layers, "piano");
}

void copyMapping (benchmark::State& state)
{
    const auto piano = makePiano();
    for (auto _ : state)
    {
        // The layers' copy shares its tree with piano instead of duplicating 1056 points.
        auto copy = piano;
        benchmark::DoNotOptimize (copy);
    }
}
BENCHMARK (copyMapping);

void updateOneSoundPoint (benchmark::State& state)
{
    const auto piano = makePiano();
    for (auto _ : state)
    {
        auto edited = piano;
        // Each update copies only the nodes on the way to the changed element, and piano keeps its
        // old value. The indices lead to layer 1, group 40 (note 21 + 40 = 61) and point 2
        // (velocity 0.75), whose soundID is 352 + 160 + 2 = 514.
        edited.layers = edited.layers.update (
            1,
            [] (Layer layer)
            {
                layer.noteGroups = layer.noteGroups.update (
                    40,
                    [] (LayerNoteGroup group)
                    {
                        group.soundPoints = group.soundPoints.update (2,
                                                                      [] (SoundPoint p)
                                                                      {
                                                                          p.detuneCents += 1.0f;
                                                                          return p;
                                                                      });
                        return group;
                    });
                return layer;
            });
        benchmark::DoNotOptimize (edited);
    }
}
BENCHMARK (updateOneSoundPoint);

void evaluateVelocityCurve (benchmark::State& state)
{
    const auto piano = makePiano();
    float x = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (piano.velocityCurve->getValue (x));
        // Sweeps the curve in steps of 0.001 so that successive calls don't ask for one value; x
        // passes just above 1 before it returns to 0.
        x = x > 1.0f ? 0.0f : x + 0.001f;
    }
}
BENCHMARK (evaluateVelocityCurve);

void writeMappingJson (benchmark::State& state)
{
    const auto piano = makePiano();
    MappingStateOptions options;
    options.includeAbsolutePaths = true;
    // The time covers both building the state tree and turning it into text.
    for (auto _ : state)
        benchmark::DoNotOptimize (choc::json::toString (piano.getState (options)));
}
BENCHMARK (writeMappingJson)->Unit (benchmark::kMillisecond);

void readMappingJson (benchmark::State& state)
{
    MappingStateOptions options;
    options.includeAbsolutePaths = true;
    // Written once before the loop, so only parsing and rebuilding the mapping are timed.
    const auto text = choc::json::toString (makePiano().getState (options));
    for (auto _ : state)
        benchmark::DoNotOptimize (MappingState::fromState (choc::json::parse (text), {}));
}
BENCHMARK (readMappingJson)->Unit (benchmark::kMillisecond);
} // namespace
