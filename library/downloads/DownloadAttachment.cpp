/*
 * Connects the page's download functions to the download manager and sends job progress back to
 * the page. Calls from the page arrive through the bound functions, which read their positional
 * arguments and forward them to the manager. In the other direction the manager calls this object
 * as its listener, and the job's current state is passed to a script function.
 */
#include "DownloadAttachment.h"

#include "framework/webui/PageArguments.h"

namespace
{
using Arguments = choc::value::ValueView;
using palvex::PageArguments;

constexpr const char* progressUpdated = "window.ui.downloadProgressUpdated";

// A missing id reads as 0.
int idOf (const Arguments& arguments) { return PageArguments::getInt32 (arguments, 0, 0); }
} // namespace

DownloadAttachment::DownloadAttachment (palvex::UIConnection& uiConnection,
                                        DownloadManager::JobSettings settings)
    : UIAttachment (uiConnection), manager (std::move (settings))
{
    manager.addListener (this);
}

// Runs before the manager member is destroyed, so nothing the manager does while shutting down can
// call back into a half-destroyed attachment.
DownloadAttachment::~DownloadAttachment() { manager.removeListener (this); }

void DownloadAttachment::addBindings()
{
    // The one binding whose value goes back to the page; the others are wrapped in withoutResult.
    connection.bind ("sampler_getDownloads",
                     [this] (const Arguments&) { return manager.getDownloads(); });

    connection.bind ("sampler_queueDownload",
                     withoutResult (
                         [this] (const Arguments& arguments)
                         {
                             // All read before the job exists: a missing one makes none.
                             const auto name = PageArguments::getJuceText (arguments, 0);
                             const auto url = PageArguments::getJuceText (arguments, 1);
                             const auto target = PageArguments::getJuceText (arguments, 2);
                             manager.queueDownload (name, url, target);
                         }));

    connection.bind ("sampler_pauseDownload",
                     withoutResult ([this] (const Arguments& arguments)
                                    { manager.pauseDownload (idOf (arguments)); }));

    connection.bind ("sampler_resumeDownload",
                     withoutResult ([this] (const Arguments& arguments)
                                    { manager.resumeDownload (idOf (arguments)); }));

    connection.bind ("sampler_cancelDownload",
                     withoutResult ([this] (const Arguments& arguments)
                                    { manager.cancelDownload (idOf (arguments)); }));

    connection.bind ("sampler_retryDownload",
                     withoutResult (
                         [this] (const Arguments& arguments)
                         {
                             const auto id = idOf (arguments);
                             // The folder is optional, unlike the arguments of the queue function,
                             // so its presence is tested before it is read. Without it the manager
                             // gets an empty string.
                             const auto folder = PageArguments::has (arguments, 1)
                                                     ? PageArguments::getJuceText (arguments, 1)
                                                     : juce::String();
                             manager.retryDownload (id, folder);
                         }));

    connection.bind ("sampler_clearDownloads",
                     withoutResult ([this] (const Arguments&) { manager.clearDownloads(); }));
}

void DownloadAttachment::downloadProgressUpdated (const DownloadJob& job)
{
    // The state is read at this moment, so it can be newer than the change that led to the call.
    connection.eval (progressUpdated, {job.getState()});
}
