#pragma once

#include "platform/choc/Value.h"

#include <string>
#include <vector>

/** The settings of one modulation connection, as presets keep them. */
struct SerializedMatrixEntry
{
    std::string sourceID;
    std::string targetID;
    float depth = 0.0f;
    float attackMS = 0.0f;
    float releaseMS = 0.0f;
    bool bipolar = false;

    bool operator== (const SerializedMatrixEntry&) const = default;
};

/** The modulation matrix's connections as presets store them and the page sees them. */
struct SerializedMatrix
{
    std::vector<SerializedMatrixEntry> entries;

    /** An array with one "ModMatrixEntry" object per entry, in entries order: "sourceID",
        "targetID", "depth", "attackMS", "releaseMS", "bipolar". */
    choc::value::Value getState() const;
};
