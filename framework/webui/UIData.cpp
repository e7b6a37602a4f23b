/*
 * Keeps a map of page values behind a mutex and converts it to and from choc objects. Copying,
 * assigning and getState go through getEntries, which holds the lock only while it copies the map,
 * so the slower work runs on a private copy. getState writes each text but not its flag, which is
 * why fromState has to be given the flag by its caller.
 */
#include "framework/webui/UIData.h"

#include "platform/choc/Error.h"

choc::value::Value UIDataValue::getState() const
{
    return choc::value::createObject ("UIDataValue", "value", value);
}

UIData::UIData (Entries newEntries) : entries (std::move (newEntries)) {}

UIData::UIData (const UIData& other) : entries (other.getEntries()) {}

UIData& UIData::operator= (const UIData& other)
{
    if (this != &other)
    {
        // The other store's lock is already released when this one is taken, so two stores
        // assigned to each other at once cannot deadlock.
        auto copied = other.getEntries();
        const std::scoped_lock lock (mutex);
        entries = std::move (copied);
    }
    return *this;
}

UIData UIData::fromState (const choc::value::ValueView& state, bool saveInPreset)
{
    // Comes first because a void value would otherwise fall through to the object test and throw
    // that message instead.
    if (state.isVoid())
        throw choc::value::Error (choc::value::errors::noSubElements);

    // An empty array counts as no elements too, so it has to pass before the object test.
    if ((state.isArray() || state.isObject()) && state.size() == 0)
        return {};

    if (! state.isObject())
        throw choc::value::Error (choc::value::errors::notAnObject);

    Entries read;
    for (std::size_t i = 0; i < state.size(); ++i)
    {
        const auto member = state.getObjectMemberAt (i);
        std::string text;
        if (member.value.isObject())
            text = member.value["value"].castToType<std::string> ({});
        else if (member.value.isString())
            text = member.value.getString();

        read.try_emplace (std::string (member.name), UIDataValue{std::move (text), saveInPreset});
    }
    return UIData (std::move (read));
}

void UIData::set (const std::string& key, std::string value, bool saveInPreset)
{
    const std::scoped_lock lock (mutex);
    entries.insert_or_assign (key, UIDataValue{std::move (value), saveInPreset});
}

std::optional<std::string> UIData::get (const std::string& key) const
{
    const std::scoped_lock lock (mutex);
    if (const auto found = entries.find (key); found != entries.end())
        return found->second.value;
    return std::nullopt;
}

UIData::Entries UIData::getEntries() const
{
    const std::scoped_lock lock (mutex);
    return entries;
}

choc::value::Value UIData::getState (bool dawState) const
{
    auto state = choc::value::createObject ("UIData");
    for (const auto& [key, value] : getEntries())
        if (dawState || value.saveInPreset)
            state.addMember (key, value.getState());
    return state;
}
