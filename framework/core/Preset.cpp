/*
 * Converts presets to and from choc values. Writing has two forms that share presetObject and
 * differ in how parameter entries are laid out: arrays to store, named objects for the page.
 * Reading goes through fromState, which recognises the layout of each parameter entry by itself.
 * The writers and readers must agree on element order and member names, so a change to one needs
 * the same change in the other.
 */
#include "framework/core/Preset.h"
#include "framework/core/Processor.h"

namespace
{
// Covers both a missing member, which choc returns as a void view, and one of another type. The
// text is copied, so the result does not depend on the view's memory.
std::string stringOr (const choc::value::ValueView& v, std::string fallback)
{
    return v.isString() ? std::string (v.getString()) : std::move (fallback);
}

palvex::Parameter::ParamState readParamState (const choc::value::ValueView& entry)
{
    palvex::Parameter::ParamState state;
    if (entry.isArray())
    {
        // Elements 0 to 2 must be there; indexing past the end throws "Index out of range".
        state.uid = stringOr (entry[0], {});
        // The positions are those paramStatesAsArrays writes: uid, value, config, jitter, locked.
        // An entry with just the first three is accepted, with jitter 0 and no lock.
        state.value = entry[1].getWithDefault<float> (0.0f);
        state.config = stringOr (entry[2], {});
        state.jitter = entry.size() >= 4 ? entry[3].getWithDefault<float> (0.0f) : 0.0f;
        state.locked = entry.size() >= 5 ? entry[4].getWithDefault<bool> (false) : false;
        return state;
    }

    // Member access on anything but an object throws "This type is not an object".
    state.uid = stringOr (entry["uid"], {});
    state.value = entry["value"].getWithDefault<float> (0.0f);
    state.config = stringOr (entry["config"], {});
    state.jitter = entry["jitter"].getWithDefault<float> (0.0f);
    state.locked = entry["locked"].getWithDefault<bool> (false);
    return state;
}

SerializedMatrixEntry readMatrixEntry (const choc::value::ValueView& entry)
{
    // Connections have a single layout, so an array is refused here, unlike in readParamState.
    if (! entry.isObject())
        throw choc::value::Error ("This type is not an object");

    // Filled by position: the order must follow the members of SerializedMatrixEntry, and the
    // three floats in a row would swap without a compiler error.
    return {stringOr (entry["sourceID"], {}),
            stringOr (entry["targetID"], {}),
            entry["depth"].getWithDefault<float> (0.0f),
            entry["attackMS"].getWithDefault<float> (0.0f),
            entry["releaseMS"].getWithDefault<float> (0.0f),
            entry["bipolar"].getWithDefault<bool> (false)};
}

choc::value::Value paramStatesAsArrays (const Preset& preset)
{
    auto states = choc::value::createEmptyArray();
    for (const auto& s : preset.paramStates)
    {
        auto entry = choc::value::createEmptyArray();
        entry.addArrayElement (s.uid);
        entry.addArrayElement (s.value);
        entry.addArrayElement (s.config);
        entry.addArrayElement (s.jitter);
        // A user preset's entry has four elements and a DAW state's five. The lock comes last so
        // that leaving it out does not shift the others.
        if (preset.dawState)
            entry.addArrayElement (s.locked);
        states.addArrayElement (entry);
    }
    return states;
}

choc::value::Value paramStatesAsObjects (const Preset& preset)
{
    auto states = choc::value::createEmptyArray();
    for (const auto& s : preset.paramStates)
    {
        auto entry = choc::value::createObject ("ParamState");
        entry.addMember ("uid", s.uid);
        entry.addMember ("value", s.value);
        entry.addMember ("config", s.config);
        entry.addMember ("jitter", s.jitter);
        if (preset.dawState)
            entry.addMember ("locked", s.locked);
        states.addArrayElement (entry);
    }
    return states;
}
choc::value::Value presetObject (const Preset& preset, choc::value::Value paramStates)
{
    return choc::value::createObject (
        "Preset", "name", preset.name, "description", preset.description, "data", preset.data,
        "paramStates", std::move (paramStates), "modMatrix", preset.modMatrix.getState());
}
} // namespace

// The data starts as an empty object, not a void value, because choc can add members to an object
// only.
Preset::Preset (bool isDawState)
    : dawState (isDawState), data (choc::value::createObject ("PresetData"))
{
}

choc::value::Value Preset::getState() const
{
    return presetObject (*this, paramStatesAsArrays (*this));
}

choc::value::Value Preset::getUIState() const
{
    // Built from the shared members first; the three added here exist in the page form alone.
    auto state = presetObject (*this, paramStatesAsObjects (*this));
    state.addMember ("available", available);
    state.addMember ("errorString", errorString);
    state.addMember ("dawState", dawState);
    return state;
}

Preset Preset::fromState (const choc::value::ValueView& state, bool dawState,
                          palvex::Processor* processor)
{
    Preset preset (dawState);
    if (! state.isObject())
        return preset;

    // Only the page form carries "dawState": a stored form always reads as a user preset.
    preset.dawState = state["dawState"].getWithDefault<bool> (false);
    // A missing name and one that is not text both become "init".
    preset.name = stringOr (state["name"], "init");
    preset.description = stringOr (state["description"], {});

    // Required: iterating a missing or null member throws "This type doesn't have
    // sub-elements", a number, text or flag "Invalid type"; an object yields its values.
    for (const auto& entry : state["paramStates"])
        preset.paramStates.push_back (readParamState (entry));

    // Makes an owning copy. The view points into the caller's state, which may be gone while the
    // preset lives on.
    preset.data = choc::value::Value (state["data"]);

    // A null matrix reads as a missing one: no connections.
    const auto matrix = state["modMatrix"];
    if (! matrix.isVoid())
        for (const auto& entry : matrix)
            preset.modMatrix.entries.push_back (readMatrixEntry (entry));

    // Comes last, because the processor judges the finished preset. Without a processor the preset
    // keeps its initial state: available, with no error text.
    if (processor != nullptr)
        preset.setAvailability (processor->isPresetAvailable (preset));

    return preset;
}

void Preset::setAvailability (const Availability& reason)
{
    // Both fields come from the one answer, so they cannot disagree, and a positive answer also
    // clears the text of an earlier refusal.
    available = ! reason.has_value();
    errorString = reason.value_or (std::string());
}
