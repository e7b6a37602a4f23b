/*
 * Answers the page's questions about the product and its surroundings, and opens addresses in the
 * browser. Fixed answers are bound through constant; the others are worked out when the page asks.
 * Apart from the identifier, which is made with the attachment, those answers come from the
 * processor, the operating system or the shared configuration.
 */
#include "framework/webui/PluginInfoAttachment.h"

#include "framework/core/Resources.h"
#include "platform/desktop/DesktopLauncher.h"

#include <iostream>

namespace palvex
{
namespace
{
using Arguments = choc::value::ValueView;

// Makes a bound function that ignores its arguments and gives the same answer each time. The
// result is captured by value, but for a const char* that copies only the pointer, so the text
// must live as long as the binding, as literals and the class constants do.
template <typename Result> UIConnection::BoundFunction constant (Result result)
{
    return [result] (const Arguments&) -> choc::value::Value { return result; };
}
} // namespace

PluginInfoAttachment::PluginInfoAttachment (UIConnection& uiConnection, Processor& owner)
    : UIAttachment (uiConnection), processor (owner)
{
    startTimer (timerIntervalMs);
}

PluginInfoAttachment::~PluginInfoAttachment() { stopTimer(); }

void PluginInfoAttachment::changeListenerCallback (juce::ChangeBroadcaster*)
{
    connection.eval ("window.ui.onDevicesChanged", {});
}

void PluginInfoAttachment::addBindings()
{
    connection.bind ("juce_getCurrentVersion", constant (productVersion));
    connection.bind ("juce_getWrapperType",
                     [this] (const Arguments&) -> choc::value::Value
                     { return getWrapperTypeName (processor.wrapperType).toStdString(); });
    connection.bind ("juce_getPluginName", constant (productName));
    connection.bind ("juce_getIsDebug", constant (false));
    connection.bind ("juce_getPlatform",
                     [] (const Arguments&) -> choc::value::Value
                     { return getPlatformName().toStdString(); });
    connection.bind ("juce_getDebugVersionString", constant (""));
    connection.bind ("juce_getCpuLoad",
                     [this] (const Arguments&) -> choc::value::Value
                     { return processor.getCpuLoad(); });
    // The identifier is created with this attachment and stays the same for its lifetime; a new
    // attachment gets another one.
    connection.bind ("juce_getUUID",
                     [this] (const Arguments&) -> choc::value::Value
                     { return uuid.toString().toStdString(); });
    connection.bind ("juce_getIsBeta", constant (false));

    // Anything but a string opens the maker's page, a string holding a NUL is refused with a line
    // on stderr, and any other string is passed to the launcher. The page gets an empty value in
    // all three cases, so it cannot tell them apart.
    connection.bind ("juce_openURL",
                     [] (const Arguments& args) -> choc::value::Value
                     {
                         const auto address = args[0];
                         if (! address.isString())
                         {
                             quorlin_platform::DesktopLauncher::openURL (makerAddress);
                             return {};
                         }

                         // A juce::String would end at a NUL and open what comes before it.
                         const auto& text = address.getString();
                         if (text.find ('\0') != std::string::npos)
                             std::cerr << "Not opening an address that holds a NUL character"
                                       << std::endl;
                         else
                             quorlin_platform::DesktopLauncher::openURL (
                                 juce::String::fromUTF8 (text.data(), (int)text.size()));
                         return {};
                     });

    connection.bind ("juce_getTimeOpened",
                     [] (const Arguments&) -> choc::value::Value
                     {
                         // A count of milliseconds that passes 2^31 in under 25 days open.
                         juce::SharedResourcePointer<Resources> resources;
                         // The configuration holds the count as text. A missing entry reads as
                         // "0", so the page gets 0 rather than an empty value.
                         return (std::int64_t)resources->getConfigFile()
                             ->getValue ("timeOpened", "0")
                             .getLargeIntValue();
                     });

    connection.bind ("juce_getProductSlug", constant (productSlug));
}

// Formats without a case, such as wrapperType_Undefined or wrapperType_AudioUnitv3, fall through
// to the empty string.
juce::String PluginInfoAttachment::getWrapperTypeName (juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
    case juce::AudioProcessor::wrapperType_VST:
        return "VST2";
    case juce::AudioProcessor::wrapperType_VST3:
        return "VST3";
    case juce::AudioProcessor::wrapperType_AudioUnit:
        return "AU";
    case juce::AudioProcessor::wrapperType_AAX:
        return "AAX";
    case juce::AudioProcessor::wrapperType_Standalone:
        return "Standalone";
    default:
        return {};
    }
}

// JUCE's type value combines a family flag with the exact version, so testing the flag matches
// every version of Windows or macOS. An equality test would match only the bare family value.
juce::String PluginInfoAttachment::getPlatformName()
{
    const auto type = juce::SystemStats::getOperatingSystemType();
    if ((type & juce::SystemStats::Windows) != 0)
        return "windows";
    if ((type & juce::SystemStats::MacOSX) != 0)
        return "macOS";
    return juce::SystemStats::getOperatingSystemName();
}
} // namespace palvex
