/*
 * Gives the page its view of the processor's parameters and sends changes back as page events.
 * Bound functions find their parameter by the text in argument 0, and an unknown one gives an
 * empty value. A new value goes out through parameterChanged. A config switch goes through
 * configChanged, which sends the record at once on the message thread and otherwise posts numbers
 * that formatConfigChange turns into the same record later. The constructor registers that
 * formatter before addListeners can bring in a switch, and the destructor undoes both in the
 * opposite order.
 */
#include "framework/webui/ParameterAttachment.h"

#include "framework/webui/PageArguments.h"

#include <cmath>

namespace palvex
{
namespace
{
namespace events
{
constexpr const char* updateParameterState = "window.ui.updateParameterState";
constexpr const char* onParameterConfigChanged = "window.ui.onParameterConfigChanged";
} // namespace events

// However small its interval, one step moves a parameter by a hundredth of its range.
constexpr double minimumStep01 = 0.01;

using Arguments = choc::value::ValueView;

// Builds one "ParamConfig" object per config, in the order of parameter.configs, each with its
// name and its list of choices. A config without choices still gets an empty array, so the page
// finds the member in every object.
choc::value::Value getConfigsState (const Parameter& parameter)
{
    auto configs = choc::value::createEmptyArray();
    for (const auto& config : parameter.configs)
    {
        auto choices = choc::value::createEmptyArray();
        for (const auto& choice : config.choices)
            choices.addArrayElement (choice);
        configs.addArrayElement (
            choc::value::createObject ("ParamConfig", "name", config.name, "choices", choices));
    }
    return configs;
}

/** The user value a text gives in the active config. A text that reads as NaN counts as the
    empty text; the infinities stay, since the range clamps them ("-inf" is a dB text). */
float textToUserValue (const Parameter& parameter, const juce::String& text)
{
    const auto& convert = parameter.getActiveConfig().textToValueFunction;
    const auto userValue = convert (text); // throws std::bad_function_call when empty
    return std::isnan (userValue) ? convert ({}) : userValue;
}

float stepUserValue (const Parameter& parameter, float steps, bool wrap)
{
    const auto userValue = parameter.getUserValue();
    const auto& range = parameter.getNormalisableRange();

    // Wrapping starts from the top value itself. A step that only reaches the top stays there, and
    // the next one goes back to the start.
    if (wrap && userValue >= std::max (range.start, range.end))
        return range.start;

    // The candidate is not clamped here and can lie beyond the range; only the nudge below is
    // limited.
    const auto candidate = userValue + range.interval * steps;
    const auto nudged01 =
        (float)((double)parameter.getValue() + (steps > 0.0f ? minimumStep01 : -minimumStep01));
    // The clamp keeps the proportion valid for convertFrom0to1 near the ends: 0.995 plus 0.01 is
    // 1.005 and becomes 1.
    const auto nudge = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, nudged01));
    return steps > 0.0f ? std::max (candidate, nudge) : std::min (candidate, nudge);
}

// Gives the text for value01 as the active config shows it, split into value and suffix so that
// the page can style them apart.
choc::value::Value getDisplayState (const Parameter& parameter, float value01)
{
    const auto& config = parameter.getActiveConfig();
    if (config.displayFunction)
    {
        const auto& range = config.range;
        // Snapping first means the text shows a value the parameter can really take. In a linear
        // range of 0 to 10 with interval 1, a value01 of 0.26 gives 2.6 and is shown as 3.
        const auto display =
            config.displayFunction (range.snapToLegalValue (range.convertFrom0to1 (value01)));
        return choc::value::createObject ("displayValue", "value", display.value.toStdString(),
                                          "suffix", display.suffix.toStdString());
    }

    // Without a display function the current value shows, whatever was asked.
    const auto text = parameter.getText (parameter.getValue(), 1000) + parameter.getLabel();
    // The label is already part of the text, so the suffix stays empty and the unit does not
    // appear twice.
    return choc::value::createObject ("displayValue", "value", text.toStdString(), "suffix",
                                      std::string());
}
} // namespace

ParameterAttachment::ParameterAttachment (UIConnection& uiConnection, Processor& owner)
    : UIAttachment (uiConnection), processor (owner)
{
    // The formatter captures this, so it must be removed before the attachment is gone.
    // Registering it here means configChangeKind is set before any listener callback can post an
    // event with it.
    configChangeKind = connection.addRealtimeEventKind ([this] (const RealtimeEvent& event)
                                                        { return formatConfigChange (event); });
}

ParameterAttachment::~ParameterAttachment()
{
    // Listeners go first, so that no further config switch is posted under a kind whose formatter
    // has been removed.
    for (auto* parameter : processor.getAllParameters())
        parameter->removeListener (static_cast<Parameter::Listener*> (this));
    connection.removeRealtimeEventKind (configChangeKind);
}

void ParameterAttachment::addListeners()
{
    for (auto* parameter : processor.getAllParameters())
        parameter->addListener (static_cast<Parameter::Listener*> (this));
}

// Returns null when the processor knows no parameter by that text. The bindings check for it and
// then change nothing.
Parameter* ParameterAttachment::findParameter (const Arguments& arguments) const
{
    return processor.getParameter (PageArguments::getJuceText (arguments, 0));
}

void ParameterAttachment::addBindings()
{
    // Steps a parameter by argument 1, one step up if it is omitted; argument 2 turns wrapping on.
    // The answer is read back from the parameter after the change, so the page gets the value it
    // really holds, not the one asked for.
    connection.bind ("juce_incrementPluginParameter",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         auto* parameter = findParameter (args);
                         if (parameter == nullptr)
                             return {};

                         const auto steps = PageArguments::getFloat (args, 1, 1.0f);
                         const auto wrap = PageArguments::has (args, 2) &&
                                           PageArguments::getBool (args, 2, false);
                         parameter->setValueAndNotifyHost (
                             parameter->convertTo0to1 (stepUserValue (*parameter, steps, wrap)));
                         return parameter->getValue();
                     });

    connection.bind ("juce_updatePluginParameter",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         auto* parameter = findParameter (args);
                         if (parameter == nullptr)
                             return {};

                         // The page sends a normalised value. Anything outside is limited, so 1.7
                         // sets 1 and -0.2 sets 0, and an omitted value counts as 0.
                         const auto requested = (float)PageArguments::getDouble (args, 1, 0.0);
                         parameter->setValueAndNotifyHost (juce::jlimit (0.0f, 1.0f, requested));
                         return parameter->getValue();
                     });

    connection.bind ("juce_setPluginParameterLocked",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         if (auto* parameter = findParameter (args))
                             parameter->setLocked (PageArguments::getBool (args, 1, false));
                         return {};
                     });

    // Opens a gesture that juce_endPluginParameterGesture closes. Nothing here pairs the two, so
    // the page has to send an end for each start.
    connection.bind ("juce_startPluginParameterGesture",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         if (auto* parameter = findParameter (args))
                             parameter->startGesture();
                         return {};
                     });

    connection.bind ("juce_endPluginParameterGesture",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         if (auto* parameter = findParameter (args))
                             parameter->endGesture();
                         return {};
                     });

    // Sends the full record of each parameter, in the same form as the config event, so the page
    // can replace a single entry when that event arrives.
    connection.bind ("juce_getPluginParameters",
                     [this] (const Arguments&) -> choc::value::Value
                     {
                         auto records = choc::value::createEmptyArray();
                         for (const auto* parameter : processor.getAllParameters())
                             records.addArrayElement (getRecord (*parameter));
                         return records;
                     });

    connection.bind ("juce_getUserValue",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         if (const auto* parameter = findParameter (args))
                             return parameter->getUserValue();
                         return {};
                     });

    connection.bind ("juce_getDisplayValue",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         const auto* parameter = findParameter (args);
                         if (parameter == nullptr)
                             return {};

                         // Argument 1 lets the page ask for the text of a value the parameter does
                         // not hold, such as one under the pointer; without it the current value
                         // is used.
                         const auto value01 = PageArguments::has (args, 1)
                                                  ? PageArguments::getFloat (args, 1, 0.0f)
                                                  : parameter->getValue();
                         return getDisplayState (*parameter, value01);
                     });

    // Only converts: the parameter keeps its value. juce_setDisplayValue reads text the same way
    // but applies the result.
    connection.bind ("juce_textToValue01",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         const auto* parameter = findParameter (args);
                         if (parameter == nullptr)
                             return {};

                         const auto text = PageArguments::getJuceText (args, 1);
                         return parameter->convertTo0to1 (textToUserValue (*parameter, text));
                     });

    connection.bind ("juce_setDisplayValue",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         auto* parameter = findParameter (args);
                         if (parameter == nullptr)
                             return {};

                         const auto text = PageArguments::getJuceText (args, 1);
                         // The setter takes user units, so the converted text is passed on without
                         // going through 0..1.
                         parameter->setUserValueAsUserAction (textToUserValue (*parameter, text));
                         return {};
                     });

    // An omitted index selects config 0.
    connection.bind ("juce_setConfig",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         if (auto* parameter = findParameter (args))
                             parameter->setConfig (PageArguments::getInt32 (args, 1, 0));
                         return {};
                     });

    connection.bind ("juce_setParameterJitter",
                     [this] (const Arguments& args) -> choc::value::Value
                     {
                         if (auto* parameter = findParameter (args))
                             parameter->setJitter (PageArguments::getFloat (args, 1, 0.0f));
                         return {};
                     });
}

// Sends straight through eval, without the thread check of configChanged, because this callback
// comes from the parameter's own timer. The value is the normalised one.
void ParameterAttachment::parameterChanged (Parameter* parameter)
{
    connection.eval (events::updateParameterState,
                     {choc::value::Value (parameter->uid), parameter->getValue()});
}

// The calling thread decides the route. The message thread may build the record, with its strings
// and arrays, at once; other threads only fill a fixed-size event.
void ParameterAttachment::configChanged (Parameter* parameter)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        connection.eval (events::onParameterConfigChanged, {getRecord (*parameter)});
        return;
    }

    // Another thread (a preset the audio thread loads): no allocation here.
    const auto index = processor.getAllParameters().indexOf (parameter);
    // The event names the parameter by its index, since text could allocate, so one that is not in
    // the list cannot be reported.
    if (index < 0)
        return;

    // Taken now, because the values may have moved on by the time the event is delivered.
    const auto numbers = getRecordNumbers (*parameter);
    RealtimeEvent event;
    event.kind = configChangeKind;
    event.index = index;
    // formatConfigChange reads these back by position, so both places must keep the same order.
    // Config 2 at 0.25 with default 0.5 and the lock on travels as 2, 0.25, 0.5, 1. Jitter is not
    // carried.
    event.values = {(double)numbers.configIndex, (double)numbers.value01,
                    (double)numbers.defaultValue01, numbers.locked ? 1.0 : 0.0};
    connection.evalRealtime (event);
}

PageCall ParameterAttachment::formatConfigChange (const RealtimeEvent& event) const
{
    // The container's index operator gives null for an index out of range, and the result is then
    // an empty call.
    const auto* parameter = processor.getAllParameters()[event.index];
    if (parameter == nullptr)
        return {};

    // Undoes the packing in configChanged. Jitter is read here, at delivery, as are the name, the
    // configs and the modulation target that makeRecord takes from the parameter.
    const RecordNumbers numbers{(int)event.values[0], (float)event.values[1],
                                (float)event.values[2], event.values[3] != 0.0,
                                parameter->getJitter()};
    return {events::onParameterConfigChanged, {makeRecord (*parameter, numbers)}};
}

// Copies plain numbers only, no text, which lets configChanged use it off the message thread.
ParameterAttachment::RecordNumbers
ParameterAttachment::getRecordNumbers (const Parameter& parameter)
{
    return {parameter.getConfigIndex(), parameter.getValue(), parameter.getDefaultValue(),
            parameter.isLocked(), parameter.getJitter()};
}

choc::value::Value ParameterAttachment::getRecord (const Parameter& parameter)
{
    return makeRecord (parameter, getRecordNumbers (parameter));
}

// Both routes to a record end here, so the page sees the same members either way. The numbers come
// from the caller, who may have captured them earlier; the rest is read from the parameter now.
choc::value::Value ParameterAttachment::makeRecord (const Parameter& parameter,
                                                    const RecordNumbers& numbers)
{
    return choc::value::createObject (
        "param", "uid", parameter.uid, "name", parameter.getName (100).toStdString(), "value01",
        numbers.value01, "defaultVal01", numbers.defaultValue01, "locked", numbers.locked,
        "configIndex", (std::int32_t)numbers.configIndex, "modTargetID", parameter.modTarget.id,
        "jitter", numbers.jitter, "configs", getConfigsState (parameter));
}
} // namespace palvex
