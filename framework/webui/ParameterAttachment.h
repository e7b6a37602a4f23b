#pragma once

#include "framework/core/Processor.h"
#include "framework/webui/UIAttachment.h"

namespace palvex
{
/** Every parameter of the processor for the page: the parameter list, setting, stepping,
    gestures, the lock, the active config, jitter and text conversions, and two events:
    "window.ui.updateParameterState" (uid, value01) once per parameter per 33 ms tick of the
    parameter's own timer, and "window.ui.onParameterConfigChanged" (the parameter's record)
    when a parameter switches its config.

    A config switch can come from a preset queued for the audio thread; there the event is
    posted through the connection's real-time path with the record's numbers captured at the
    switch, and the record is built when it is delivered on the message thread. */
class ParameterAttachment : public UIAttachment, public Parameter::Listener
{
  public:
    ParameterAttachment (UIConnection& connection, Processor& processor);
    ~ParameterAttachment() override;

    void addBindings() override;
    void addListeners() override;

    void parameterChanged (Parameter* parameter) override;
    void configChanged (Parameter* parameter) override;

    /** The parameter's record ("param") as it is now. */
    static choc::value::Value getRecord (const Parameter& parameter);

  private:
    struct RecordNumbers
    {
        int configIndex;
        float value01;
        float defaultValue01;
        bool locked;
        float jitter;
    };

    static choc::value::Value makeRecord (const Parameter& parameter, const RecordNumbers& numbers);
    static RecordNumbers getRecordNumbers (const Parameter& parameter);
    Parameter* findParameter (const choc::value::ValueView& arguments) const;
    PageCall formatConfigChange (const RealtimeEvent& event) const;

    Processor& processor;
    int configChangeKind = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterAttachment)
};
} // namespace palvex
