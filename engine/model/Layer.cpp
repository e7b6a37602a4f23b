/*
 * Converts one layer between its JSON object and its value, and draws colours for layers made
 * without one. Reading starts from a constructed layer and replaces its fields one by one, with a
 * default for a key that is absent, then hands each note group to LayerNoteGroup::fromState.
 * Writing puts out the same keys in full, so the reading defaults matter only for JSON that lacks
 * some of them. The reading defaults are separate from the member initialisers in the struct, and
 * the two sets differ in places.
 */
#include "engine/model/Layer.h"

#include "engine/common/EngineRandom.h"
#include "engine/model/StateReading.h"

#include <vector>

namespace sampler2
{
namespace
{
std::string randomColour()
{
    // Three statements fix the order of the draws. Inside one expression the order would be
    // unspecified, and a seeded generator could give different colours. Each channel is 0 to 255.
    auto& random = Layer::getColourRandom();
    const auto r = random.nextInt (256);
    const auto g = random.nextInt (256);
    const auto b = random.nextInt (256);
    return "rgb(" + std::to_string (r) + "," + std::to_string (g) + "," + std::to_string (b) + ")";
}

ADSRParams readEnvelope (const choc::value::ValueView& layer)
{
    using namespace stateReading;
    // There are two sets of defaults. A layer with no adsr at all gets 0.1, 0.1, 1, 0.1, while an
    // adsr that lacks some members has just those filled from the values below: one holding only
    // attack 0.2 reads as 0.2, 0.4, 1, 0.4.
    if (! hasMember (layer, "adsr"))
        return {0.1f, 0.1f, 1.0f, 0.1f};
    const auto state = layer["adsr"];
    requireObject (state);
    ADSRParams adsr;
    adsr.attack = read (state, "attack", 0.01f);
    adsr.decay = read (state, "decay", 0.4f);
    adsr.sustain = read (state, "sustain", 1.0f);
    adsr.release = read (state, "release", 0.4f);
    return adsr;
}
} // namespace

juce::Random& Layer::getColourRandom() noexcept { return EngineRandom::forLayerColours(); }

Layer::Layer (std::string layerName, std::string layerColor)
    : name (std::move (layerName)),
      color (layerColor.empty() ? randomColour() : std::move (layerColor))
{
}

Layer Layer::fromState (const choc::value::ValueView& state, juce::File mappingFile)
{
    using namespace stateReading;
    // The empty colour makes the constructor draw a random one, so each layer read advances this
    // thread's generator by three draws, even though color is replaced below. Colours drawn later
    // from a seeded generator depend on that.
    Layer layer ("New Layer", {});
    requireObject (state);

    layer.name = readText (state, "name", "new layer");
    layer.type = (LayerType)read (state, "type", 0); // a type name is not a number: 0
    layer.color = readText (state, "color", "#83af80");
    layer.visible = read (state, "visible", true);
    layer.maxNoteOnTime = read (state, "maxNoteOnTime", 0.0f);
    layer.adsr = readEnvelope (state);
    layer.groupMode = read (state, "groupMode", 0);
    layer.retriggerMode = read (state, "retriggerMode", 0);
    layer.repitch = read (state, "repitch", true);
    layer.layerGainDB = read (state, "layerGainDB", 0.0f);
    layer.layerGainPlaybackDB = read (state, "layerGainPlaybackDB", 0.0f);
    layer.useNoteOnVelocity = read (state, "useNoteOnVelocity", true);
    layer.minVelocityThreshold = read (state, "minVelocityThreshold", 0.0f);
    layer.ignoreSustain = read (state, "ignoreSustain", true); // not the constructor's false

    if (hasMember (state, "noteGroups"))
    {
        // The groups are gathered in a plain vector and turned into the shared one in a single
        // step. An element that throws leaves before noteGroups is set.
        std::vector<LayerNoteGroup> groups;
        forEachElement (state["noteGroups"], [&] (const choc::value::ValueView& element)
                        { groups.push_back (LayerNoteGroup::fromState (element, mappingFile)); });
        layer.noteGroups = immer::vector<LayerNoteGroup> (groups.begin(), groups.end());
    }
    return layer;
}

choc::value::Value Layer::getState (const MappingStateOptions& options) const
{
    auto envelope = choc::value::createObject ("ADSRParams");
    envelope.addMember ("attack", adsr.attack);
    envelope.addMember ("decay", adsr.decay);
    envelope.addMember ("sustain", adsr.sustain);
    envelope.addMember ("release", adsr.release);

    auto groups = choc::value::createEmptyArray();
    for (const auto& group : noteGroups)
        groups.addArrayElement (group.getState (options));

    auto state = choc::value::createObject ("Layer");
    state.addMember ("name", *name);
    // Written as a plain number, so a type outside the named ones survives a save and a load.
    state.addMember ("type", (std::int32_t)type);
    state.addMember ("color", *color);
    state.addMember ("visible", visible);
    state.addMember ("maxNoteOnTime", maxNoteOnTime);
    state.addMember ("adsr", envelope);
    state.addMember ("groupMode", (std::int32_t)groupMode);
    state.addMember ("retriggerMode", (std::int32_t)retriggerMode);
    state.addMember ("repitch", repitch);
    state.addMember ("layerGainDB", layerGainDB);
    state.addMember ("layerGainPlaybackDB", layerGainPlaybackDB);
    state.addMember ("useNoteOnVelocity", useNoteOnVelocity);
    state.addMember ("minVelocityThreshold", minVelocityThreshold);
    state.addMember ("ignoreSustain", ignoreSustain);
    state.addMember ("noteGroups", groups);
    return state;
}
} // namespace sampler2
