#pragma once

#include "framework/webui/UIAttachment.h"
#include "framework/webui/WebUIConnection.h"

namespace palvex
{
class WebProcessor;

/** The editor window's services for the page: the processor's default window size
    ("juce_getDefaultWindowSize") and a file chooser opened by the editor
    ("juce_requestFileChooser"), whose choice comes back as "window.ui.juceFileOpened". */
class WebUIAttachment : public UIAttachment
{
  public:
    WebUIAttachment (WebUIConnection& connection, WebProcessor& processor);

    void addBindings() override;

  private:
    WebUIConnection& webConnection;
    WebProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebUIAttachment)
};
} // namespace palvex
