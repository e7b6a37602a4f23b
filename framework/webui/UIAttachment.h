#pragma once

#include "framework/webui/UIConnection.h"

#include <juce_core/juce_core.h>

#include <utility>

namespace palvex
{
/** A group of page functions bound on one connection, with the listeners through which it
    follows other objects and sends events to the page, and a hook that runs on the audio
    thread after every block.

    The owning processor registers it once, while it is being built: addListeners, then
    addBindings (ConnectedProcessor::addUIAttachment). The connection outlives it. */
class UIAttachment
{
  public:
    explicit UIAttachment (UIConnection& uiConnection) : connection (uiConnection) {}
    virtual ~UIAttachment() = default;

    /** Message thread: binds the attachment's page functions on the connection. */
    virtual void addBindings() = 0;

    /** Message thread, before addBindings: registers the attachment's listeners. */
    virtual void addListeners() {}

    /** Audio thread, after every block, in registration order: must not allocate, lock or
        wait. */
    virtual void processCallback() noexcept {}

  protected:
    /** A page function made of one that returns nothing: it answers with the void value. */
    template <typename Function> static UIConnection::BoundFunction withoutResult (Function&& body)
    {
        return [body = std::forward<Function> (body)] (const choc::value::ValueView& arguments)
        {
            body (arguments);
            return choc::value::Value();
        };
    }

    UIConnection& connection;

    JUCE_DECLARE_NON_COPYABLE (UIAttachment)
};
} // namespace palvex
