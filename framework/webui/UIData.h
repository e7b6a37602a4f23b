#pragma once

#include "platform/choc/Value.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

/** One value the page keeps in the processor: its text, unchanged, and whether it belongs in
    presets made for the user. */
struct UIDataValue
{
    std::string value;
    bool saveInPreset = false;

    /** An object of type "UIDataValue" whose one member "value" holds the text. */
    choc::value::Value getState() const;

    bool operator== (const UIDataValue&) const = default;
};

/** The page's values kept in the processor, by a key the page chooses, in bytewise key
    order. Message thread only; every accessor takes the store's mutex, so a value handed
    over from another thread is taken in under it. */
class UIData
{
  public:
    using Entries = std::map<std::string, UIDataValue>;

    UIData() = default;
    explicit UIData (Entries entries);
    UIData (const UIData& other);
    UIData& operator= (const UIData& other);

    /** A new store read from a "UIData" object (see the algorithm below), every entry with
        the flag given. No elements give an empty store; a void value throws choc::value::Error
        "This type doesn't have sub-elements", anything else that is not an object "This type
        is not an object". A member that is an object gives its string "value" (else ""), a
        string gives itself, anything else ""; the first of two members of one name wins. */
    static UIData fromState (const choc::value::ValueView& state, bool saveInPreset);

    /** Replaces the text and the flag of the key, or adds it. */
    void set (const std::string& key, std::string value, bool saveInPreset);

    /** The text of the key; nothing when it has none. Never adds the key. */
    std::optional<std::string> get (const std::string& key) const;

    /** A copy of every entry, in key order. */
    Entries getEntries() const;

    /** An object of type "UIData" with one "UIDataValue" member per entry, in key order: every
        entry for a DAW state, else only those marked for presets. */
    choc::value::Value getState (bool dawState) const;

  private:
    mutable std::mutex mutex;
    Entries entries;
};
