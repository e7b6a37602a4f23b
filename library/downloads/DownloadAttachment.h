#pragma once

#include "DownloadManager.h"

#include "framework/webui/UIAttachment.h"

/** The page's side of the downloads: the "sampler_" functions that list, queue, pause,
    resume, cancel, retry and clear them, and "window.ui.downloadProgressUpdated" with a job's
    "DownloadProgress" value after each of its reports.

    It owns the manager, whose queue thread runs from construction to destruction. Reports
    reach it on the message thread, so the page event is queued from there; the audio thread
    never sees a download. */
class DownloadAttachment final : public palvex::UIAttachment, private DownloadManager::Listener
{
  public:
    /** Message thread. The settings are the manager's seams for tests. */
    explicit DownloadAttachment (palvex::UIConnection& connection,
                                 DownloadManager::JobSettings settings = {});

    /** Message thread: stops listening, then stops every job and the queue thread. */
    ~DownloadAttachment() override;

    void addBindings() override;

  private:
    DownloadManager manager;

    void downloadProgressUpdated (const DownloadJob& job) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadAttachment)
};
