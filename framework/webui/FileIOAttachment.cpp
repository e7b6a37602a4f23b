/*
 * Answers the page's questions about files by turning the first argument into a juce::File and
 * asking the file system at the time of the call. The three functions share one path reader, which
 * throws when the argument is missing. No state is kept between calls.
 */
#include "framework/webui/FileIOAttachment.h"

#include "framework/webui/PageArguments.h"
#include "platform/desktop/DesktopLauncher.h"

namespace palvex
{
namespace
{
using Arguments = choc::value::ValueView;

juce::File getArgumentFile (const Arguments& args)
{
    return FileIOAttachment::getFile (PageArguments::getJuceText (args, 0));
}
} // namespace

FileIOAttachment::FileIOAttachment (UIConnection& uiConnection) : UIAttachment (uiConnection) {}

juce::File FileIOAttachment::getFile (const juce::String& path)
{
    // getChildFile with an empty path would give the working folder itself, which exists, so the
    // empty path is caught first.
    if (path.isEmpty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void FileIOAttachment::addBindings()
{
    connection.bind ("juce_doesFileExist",
                     [] (const Arguments& args) -> choc::value::Value
                     {
                         const auto file = getArgumentFile (args);
                         return file != juce::File() && file.exists();
                     });

    connection.bind ("juce_doesFileHaveWriteAccess",
                     [] (const Arguments& args) -> choc::value::Value
                     {
                         const auto file = getArgumentFile (args);
                         // For a file that does not exist yet, JUCE answers for its parent folder,
                         // so this can be true for a new file.
                         return file != juce::File() && file.hasWriteAccess();
                     });

    connection.bind ("juce_revealPath",
                     [] (const Arguments& args) -> choc::value::Value
                     {
                         quorlin_platform::DesktopLauncher::revealFile (getArgumentFile (args));
                         return {};
                     });
}
} // namespace palvex
