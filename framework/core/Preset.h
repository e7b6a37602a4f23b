#pragma once

#include "framework/core/Parameter.h"
#include "framework/core/SerializedMatrix.h"
#include "platform/choc/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace palvex
{
class Processor;
}

/** A sound setting: every stored parameter's value, configuration, jitter and lock, the
    modulation matrix's connections, and a free data object in which the product and the page
    bridge keep their own settings. A plain value, copied wherever presets are listed,
    sorted and queued.

    Two JSON forms: the stored form (getState) that preset files and the plugin state hold,
    with parameter entries as short arrays, and the page form (getUIState). fromState reads
    either.
*/
class Preset
{
  public:
    /** A processor's answer to whether a preset can be loaded: nothing when it can,
        otherwise the reason it cannot. */
    using Availability = std::optional<std::string>;

    explicit Preset (bool dawState = false);
    virtual ~Preset() = default;
    Preset (const Preset&) = default;
    Preset& operator= (const Preset&) = default;
    Preset (Preset&&) = default;
    Preset& operator= (Preset&&) = default;

    /** The stored form: "name", "description", "data", "paramStates" ([uid, value, config,
        jitter], plus locked for a DAW state) and "modMatrix". */
    virtual choc::value::Value getState() const;

    /** The page form: the stored form's members with entries as "ParamState" objects, then
        "available", "errorString" and "dawState". */
    virtual choc::value::Value getUIState() const;

    /** Reads either form. A state that is not an object gives an empty preset; missing or
        mistyped scalars take their defaults; structural faults throw choc::value::Error.
        With a processor, its isPresetAvailable decides available and errorString. */
    static Preset fromState (const choc::value::ValueView& state, bool dawState,
                             palvex::Processor* processor);

    /** Sets available and errorString from an answer of isPresetAvailable. */
    void setAvailability (const Availability& reason);

    bool dawState;
    std::string name;
    std::string description;
    choc::value::Value data;
    std::vector<palvex::Parameter::ParamState> paramStates;
    SerializedMatrix modMatrix;
    bool available = true;
    std::string errorString;
};
