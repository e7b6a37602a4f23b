#include "platform/webview/GtkLoop.h"

#include <gtk/gtk.h>

namespace choc::ui
{
namespace
{
constexpr int pumpIntervalMs = 10;

// A busy page must not hold the message thread for long in one tick.
constexpr int maxIterationsPerTick = 200;
} // namespace

GtkLoop::GtkLoop()
{
    // Plain gtk_init exits the process without a display; JUCE's windows are X11 windows.
    gdk_set_allowed_backends ("x11");
    running = gtk_init_check (nullptr, nullptr) != FALSE;

    if (running)
        startTimer (pumpIntervalMs);
}

GtkLoop::~GtkLoop() { stopTimer(); }

void GtkLoop::timerCallback()
{
    for (int i = 0; i < maxIterationsPerTick; ++i)
        if (! g_main_context_iteration (nullptr, FALSE))
            break;
}
} // namespace choc::ui
