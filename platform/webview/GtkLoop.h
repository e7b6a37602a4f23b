#pragma once

#include <juce_events/juce_events.h>

namespace choc::ui
{
/** GTK on the message thread: started when the first web view is made, its GLib main
    context pumped from a message-thread timer while any holder lives. Hold it through
    juce::SharedResourcePointer<GtkLoop>. */
class GtkLoop : private juce::Timer
{
  public:
    GtkLoop();
    ~GtkLoop() override;

    /** False when GTK could not start, as when there is no X display. */
    bool isRunning() const noexcept { return running; }

  private:
    bool running = false;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (GtkLoop)
};
} // namespace choc::ui
