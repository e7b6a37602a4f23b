/*
 * Gives the page functions for devices, the clock and the version texts, and calls the page when a
 * broadcaster reports a change. The device functions share one handler that returns an empty
 * value. The clock is read afresh on each call, and the debug version is put together from the
 * build strings each time.
 */
#include "framework/webui/DevicesAttachment.h"

#include "framework/webui/BuildInfo.h"
#include "framework/webui/PluginInfoAttachment.h"

namespace palvex
{
namespace
{
using Arguments = choc::value::ValueView;

choc::value::Value nothing (const Arguments&) { return {}; }

juce::String textOf (const char* text)
{
    return text != nullptr ? juce::String::fromUTF8 (text) : "";
}
} // namespace

DevicesAttachment::DevicesAttachment (UIConnection& uiConnection) : UIAttachment (uiConnection)
{
    startTimer (timerIntervalMs);
}

DevicesAttachment::~DevicesAttachment() { stopTimer(); }

void DevicesAttachment::changeListenerCallback (juce::ChangeBroadcaster*)
{
    connection.eval ("window.ui.onDevicesChanged", {});
}

void DevicesAttachment::addBindings()
{
    connection.bind ("juce_getCurrentVersion",
                     [] (const Arguments&) -> choc::value::Value
                     { return PluginInfoAttachment::productVersion; });

    for (const auto* name :
         {"juce_showStandaloneAudioSettings", "juce_setAudioDeviceType", "juce_getAudioDeviceType",
          "juce_getAudioDeviceTypes", "juce_getAudioDeviceSetup", "juce_setAudioDeviceSetup",
          "juce_getAvailableSampleRates", "juce_getAvailableBufferSizes",
          "juce_getAvailableOutputDevices", "juce_getAvailableInputDevices",
          "juce_getAvailableMidiInputDevices", "juce_setMidiInputDevicesEnabled"})
        connection.bind (name, nothing);

    // The counter is an unsigned 32-bit number; widening it to 64 bits keeps values from
    // 2147483648 up positive. It wraps to 0 after about 49.7 days.
    connection.bind ("juce_getMillisecondTime",
                     [] (const Arguments&) -> choc::value::Value
                     { return (std::int64_t)juce::Time::getMillisecondCounter(); });

    connection.bind ("juce_getDebugVersionString",
                     [] (const Arguments&) -> choc::value::Value
                     {
                         return getDebugVersionString (git_branch_str, git_short_hash_str,
                                                       git_dirty_str, build_date_str)
                             .toStdString();
                     });
}

// Branch "dev", hash "1a2b", a null dirty and date "May 1" give " dev#1a2b (May 1)"; branch "main"
// gives " #1a2b (May 1)". A null branch, hash or date adds no text of its own.
juce::String DevicesAttachment::getDebugVersionString (const char* branch, const char* shortHash,
                                                       const char* dirty, const char* buildDate)
{
    juce::String text (" ");
    const auto branchName = textOf (branch);
    if (branchName != "master" && branchName != "main")
        text << branchName;
    text << "#" << textOf (shortHash);
    // The pointer alone decides; the text it points to is not read.
    if (dirty != nullptr)
        text << "!";
    return text << " (" << textOf (buildDate) << ")";
}
} // namespace palvex
