/*
 * Runs a WebKitGTK page inside a GtkPlug and carries traffic between it and the program. WebView
 * is a thin shell: its calls go to Pimpl, which owns the GTK objects and whose static handlers are
 * what GTK and WebKit call back. Page calls arrive in onScriptMessage, resource requests in
 * onSchemeRequest, and nearly everything sent to the page goes through Pimpl::evaluate. Handlers
 * get the Pimpl as a raw pointer, so the destructor disconnects them, while work that may outlive
 * the view holds a weak_ptr to its lifetime token instead.
 */
#include "platform/webview/WebView.h"

#include "platform/webview/GtkLoop.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <iostream>
#include <map>
#include <set>

namespace choc::ui
{
namespace
{
constexpr const char* defaultHomeURI = "choc://choc.choc/";
constexpr const char* uriListTarget = "text/uri-list";

// Counts views with and without a native part, since the WebView constructor raises it whatever
// loadedOK() says.
std::atomic<int> numLiveViews{0};

// Whatever a callback throws must stay on this side of GLib.
template <typename Fn> auto guarded (const char* where, Fn&& fn) noexcept -> decltype (fn())
{
    // On an exception the caller gets a value-initialised result. For a GTK handler that is FALSE,
    // so the signal carries on to WebKit's own handling as if the handler had declined it.
    try
    {
        return fn();
    }
    catch (const std::exception& e)
    {
        std::cerr << "Web view: " << where << " failed: " << e.what() << std::endl;
    }
    catch (...)
    {
        std::cerr << "Web view: " << where << " threw something that is not a std::exception"
                  << std::endl;
    }
    return decltype (fn()){};
}

std::string getSchemeOf (const std::string& uri)
{
    const auto colon = uri.find (':');
    return colon == std::string::npos ? std::string() : uri.substr (0, colon);
}

bool isCancellation (const GError* error)
{
    // A load that was cancelled or that a policy decision interrupted also arrives as
    // "load-failed". onLoadFailed uses this to keep the error page for real failures.
    return error != nullptr &&
           ((error->domain == WEBKIT_NETWORK_ERROR &&
             error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
            (error->domain == WEBKIT_POLICY_ERROR &&
             error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE));
}

bool offersUriList (GdkDragContext* context)
{
    // Atoms are interned, so equal names give equal atoms and a plain comparison is enough. The
    // target list belongs to the drag context and must not be freed here.
    const auto wanted = gdk_atom_intern_static_string (uriListTarget);
    for (auto* target = gdk_drag_context_list_targets (context); target != nullptr;
         target = target->next)
        if (GDK_POINTER_TO_ATOM (target->data) == wanted)
            return true;
    return false;
}

std::vector<std::string> getDroppedPaths (GtkSelectionData* data)
{
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris (data);
    if (uris == nullptr)
        return paths;

    for (auto** uri = uris; *uri != nullptr; ++uri)
    {
        if (gchar* path = g_filename_from_uri (*uri, nullptr, nullptr))
        {
            paths.emplace_back (path);
            g_free (path);
        }
    }
    g_strfreev (uris);
    return paths;
}
} // namespace

struct WebView::Pimpl
{
    explicit Pimpl (const Options& o) : options (o)
    {
        homeURI = options.customSchemeURI.empty() ? defaultHomeURI : options.customSchemeURI;
        if (homeURI.back() != '/')
            homeURI += '/';

        // Leaves manager, webview and plug null. The other methods take a null webview or plug as
        // the sign that there is no native part, so a new method that touches GTK needs the same
        // check.
        if (! loop->isRunning())
            return;

        // The scheme has to be known to the web context before the load at the end of this
        // constructor asks for it.
        if (options.fetchResource)
            registerSchemeOnce (getSchemeOf (homeURI));

        manager = webkit_user_content_manager_new();
        // The content manager can be given to a view only while it is being constructed, hence
        // g_object_new with the property.
        webview = WEBKIT_WEB_VIEW (
            g_object_new (WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
        // A new widget has a floating reference. Sinking it gives Pimpl a reference of its own
        // next to the one the plug takes, so the view outlasts the plug's destruction until the
        // destructor lets go.
        g_object_ref_sink (webview);

        auto* settings = webkit_web_view_get_settings (webview);
        webkit_settings_set_enable_fullscreen (settings, TRUE);
        webkit_settings_set_javascript_can_access_clipboard (settings, TRUE);
        webkit_settings_set_enable_developer_extras (settings, options.enableDebugMode);
        if (! options.customUserAgent.empty())
            webkit_settings_set_user_agent (settings, options.customUserAgent.c_str());

        if (options.transparentBackground)
        {
            const GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color (webview, &clear);
        }

        // The signal is connected before the handler is registered, so no message can arrive
        // unheard. The detail after "::" has to equal PageScripts::handlerName, the name
        // registered next.
        g_signal_connect (manager, "script-message-received::external",
                          G_CALLBACK (onScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler (manager,
                                                                     PageScripts::handlerName);

        // Handlers connected this way run before the widget's own default ones, so returning TRUE
        // from a key, drag or load handler keeps WebKit from acting on the event itself.
        auto* widget = GTK_WIDGET (webview);
        g_signal_connect (widget, "load-failed", G_CALLBACK (onLoadFailed), this);
        g_signal_connect (widget, "key-press-event", G_CALLBACK (onKeyPress), this);
        g_signal_connect (widget, "key-release-event", G_CALLBACK (onKeyRelease), this);
        g_signal_connect (widget, "drag-motion", G_CALLBACK (onDragMotion), this);
        g_signal_connect (widget, "drag-leave", G_CALLBACK (onDragLeave), this);
        g_signal_connect (widget, "drag-drop", G_CALLBACK (onDragDrop), this);
        g_signal_connect (widget, "drag-data-received", G_CALLBACK (onDragDataReceived), this);

        // Zero means no socket yet: the plug stands alone until a host embeds it by the id from
        // getViewHandle.
        plug = gtk_plug_new (0);
        g_object_ref_sink (plug);
        g_signal_connect (plug, "delete-event", G_CALLBACK (onDeleteEvent), this);
        gtk_container_add (GTK_CONTAINER (plug), widget);
        gtk_widget_show_all (plug);

        // Must come before the load below, because onSchemeRequest finds the view through this map
        // and fails requests from views that are not in it.
        getViews()[webview] = this;

        if (options.fetchResource)
            webkit_web_view_load_uri (webview, homeURI.c_str());
    }

    ~Pimpl()
    {
        // Without a native part the constructor returned early, so there is nothing to disconnect
        // or release.
        if (webview == nullptr)
            return;

        // Goes first, so that a request still arriving for this view is failed by onSchemeRequest
        // and does not reach a dying Pimpl.
        getViews().erase (webview);

        // Nothing of ours may be called once we are gone, whatever GTK still delivers.
        g_signal_handlers_disconnect_by_data (manager, this);
        g_signal_handlers_disconnect_by_data (webview, this);
        g_signal_handlers_disconnect_by_data (plug, this);
        webkit_user_content_manager_unregister_script_message_handler (manager,
                                                                       PageScripts::handlerName);

        // Destroying the plug also takes the web view out of it. Our own references keep all three
        // objects valid up to here, and each unref pairs with one taken in the constructor.
        gtk_widget_destroy (plug);
        g_object_unref (plug);
        g_object_unref (webview);
        g_object_unref (manager);
    }

    bool bind (const std::string& name, CallbackFn&& function)
    {
        // The function is not stored in this case, so a false result means nothing was bound.
        if (webview == nullptr)
            return false;

        // Stored before the script reaches the page, so a call made as soon as the name appears
        // there finds its function.
        bindings[name] = std::move (function);

        // The same script is used twice: the content manager runs it at the start of each later
        // document, and evaluate puts it into the page that is already loaded.
        const auto script = PageScripts::getBindingScript (name);
        auto* userScript =
            webkit_user_script_new (script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script (manager, userScript);
        // The manager holds its own reference to the script, so ours is dropped at once.
        webkit_user_script_unref (userScript);

        return evaluate (script);
    }

    bool evaluate (const std::string& script)
    {
        if (webview == nullptr)
            return false;

        // The length is passed along with the text. With no callback given, neither the script's
        // result nor an error in it comes back here.
        webkit_web_view_evaluate_javascript (webview, script.c_str(), (gssize)script.size(),
                                             nullptr, nullptr, nullptr, nullptr, nullptr);
        // True means the script was handed to WebKit, not that it ran or succeeded.
        return true;
    }

    void sendFileDrag (FileDrag event, const std::vector<std::string>& paths)
    {
        // Leaving has no value in FileDrag: it carries no paths, so its script is evaluated
        // directly by sendPendingLeave and sendFileDragLeave.
        const auto* function = event == FileDrag::enter  ? PageScripts::dragEnter
                               : event == FileDrag::over ? PageScripts::dragOver
                                                         : PageScripts::dragDrop;
        evaluate (PageScripts::getDragScript (function, paths));
    }

    //==============================================================================
    static std::map<WebKitWebView*, Pimpl*>& getViews()
    {
        // Holds plain pointers without owning them. An entry is valid because the constructor adds
        // it and the destructor removes it before anything else is torn down.
        static std::map<WebKitWebView*, Pimpl*> views;
        return views;
    }

    // A web context takes each scheme once; every view's requests come to one handler.
    static void registerSchemeOnce (const std::string& scheme)
    {
        static std::set<std::string> registered;
        // insert reports false for a scheme already in the set, so a second view with the same
        // scheme leaves here and shares the first registration. The handler gets no user data, as
        // it belongs to no single view.
        if (scheme.empty() || ! registered.insert (scheme).second)
            return;

        auto* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme (context, scheme.c_str(), onSchemeRequest, nullptr,
                                                nullptr);

        // Marks the scheme as secure, so its pages count as a secure context, and as one that
        // cross-origin requests may address.
        auto* security = webkit_web_context_get_security_manager (context);
        webkit_security_manager_register_uri_scheme_as_secure (security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled (security, scheme.c_str());
    }

    static void failRequest (WebKitURISchemeRequest* request, const std::string& message)
    {
        // The error stays ours after the request is finished with it, so it is freed here.
        auto* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }

    static void onSchemeRequest (WebKitURISchemeRequest* request, gpointer)
    {
        // The request is answered on every path, so WebKit never waits for it.
        const auto view = getViews().find (webkit_uri_scheme_request_get_web_view (request));
        if (view == getViews().end() || ! view->second->options.fetchResource)
        {
            failRequest (request, "No web view serves this request");
            return;
        }

        const std::string path = webkit_uri_scheme_request_get_path (request);
        // A copy, because the callback might destroy the view and with it the options. The running
        // function must not vanish beneath itself.
        const auto fetch = view->second->options.fetchResource;

        std::optional<Options::Resource> resource;
        // Caught here and not left to guarded, which would just log the exception: the request
        // itself has to be finished with an error.
        try
        {
            resource = fetch (path);
        }
        catch (const std::exception& e)
        {
            failRequest (request, e.what());
            return;
        }
        catch (...)
        {
            failRequest (request, "The resource could not be fetched");
            return;
        }

        guarded ("answering a request",
                 [&]
                 {
                     // An empty optional means not found and gives 404, whereas a resource with no
                     // bytes is still a 200 answer of length 0.
                     if (resource)
                         respond (request, *resource);
                     else
                         respondNotFound (request);
                     return 0;
                 });
    }

    static void respond (WebKitURISchemeRequest* request, const Options::Resource& resource)
    {
        // Copies the data, so the stream can be read after the handler has returned and the
        // resource is gone.
        auto* bytes = g_bytes_new (resource.data.data(), resource.data.size());
        auto* stream = g_memory_input_stream_new_from_bytes (bytes);
        auto* response = webkit_uri_scheme_response_new (stream, (gint64)resource.data.size());

        auto* headers = soup_message_headers_new (SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append (headers, "Content-Length",
                                     std::to_string (resource.data.size()).c_str());
        soup_message_headers_append (headers, "Content-Type", resource.mimeType.c_str());
        soup_message_headers_append (headers, "Cache-Control", "no-store");
        soup_message_headers_append (headers, "Access-Control-Allow-Origin", "*");

        webkit_uri_scheme_response_set_status (response, 200, "OK");
        webkit_uri_scheme_response_set_content_type (response, resource.mimeType.c_str());
        // The response takes over the headers, which is why they are missing from the releases
        // below.
        webkit_uri_scheme_response_set_http_headers (response, headers);
        webkit_uri_scheme_request_finish_with_response (request, response);

        g_object_unref (response);
        g_object_unref (stream);
        g_bytes_unref (bytes);
    }

    static void respondNotFound (WebKitURISchemeRequest* request)
    {
        auto* stream = g_memory_input_stream_new();
        auto* response = webkit_uri_scheme_response_new (stream, 0);
        webkit_uri_scheme_response_set_status (response, 404, "Not Found");
        webkit_uri_scheme_request_finish_with_response (request, response);
        g_object_unref (response);
        g_object_unref (stream);
    }

    static void onScriptMessage (WebKitUserContentManager* sender, WebKitJavascriptResult* result,
                                 gpointer userData)
    {
        // A bound function may destroy this view: keep the GTK objects until we return, and
        // answer only while the view still lives.
        g_object_ref (sender);
        guarded ("a page call",
                 [&]
                 {
                     auto* self = static_cast<Pimpl*> (userData);
                     auto* value = webkit_javascript_result_get_js_value (result);
                     // Messages that are not strings, that parseMessage rejects or that name no
                     // bound function are dropped without an answer to the page.
                     if (! jsc_value_is_string (value))
                         return 0;

                     gchar* text = jsc_value_to_string (value);
                     const std::string body (text != nullptr ? text : "");
                     g_free (text);

                     const auto message = PageScripts::parseMessage (body);
                     if (! message)
                         return 0;

                     const auto entry = self->bindings.find (message->functionName);
                     if (entry == self->bindings.end())
                         return 0;

                     // Copied out of the map, since the function may bind its own name again or
                     // destroy the view, and either would destroy the stored one while it runs.
                     const auto function = entry->second;
                     // Taken before the call, because afterwards self may dangle and could not be
                     // asked. The token expires with the Pimpl.
                     const std::weak_ptr<Pimpl*> alive = self->lifetime;
                     const auto answer = PageScripts::answer (function, *message);

                     if (! alive.expired())
                         self->evaluate (answer);
                     return 0;
                 });
        g_object_unref (sender);
    }

    static gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar* failingURI, GError* error,
                                  gpointer userData)
    {
        return guarded ("showing a failed load",
                        [&]() -> gboolean
                        {
                            // TRUE counts the failure as handled, so the page stays as it is and
                            // no error page replaces it.
                            if (isCancellation (error))
                                return TRUE;

                            auto* self = static_cast<Pimpl*> (userData);
                            const auto page = PageScripts::getErrorPage (
                                error != nullptr ? error->message : "The page could not be loaded");
                            // The failing address is given as the page's own, so the view still
                            // reports the address that was asked for, not that of the error page.
                            webkit_web_view_load_alternate_html (self->webview, page.c_str(),
                                                                 failingURI, nullptr);
                            return TRUE;
                        });
    }

    static gboolean handleKey (GdkEventKey* event, gpointer userData, bool isDown)
    {
        return guarded ("a key event",
                        [&]() -> gboolean
                        {
                            auto* self = static_cast<Pimpl*> (userData);

                            // Tested before acceptKeyEvents, so the page hears Escape in either
                            // mode. TRUE then keeps the key itself from WebKit.
                            if (event->keyval == GDK_KEY_Escape)
                            {
                                self->evaluate (isDown ? PageScripts::escapeKeyDown
                                                       : PageScripts::escapeKeyUp);
                                return TRUE;
                            }

                            // Swallows the key: TRUE ends the event here, and the page sees
                            // neither the press nor the release.
                            if (! self->acceptKeyEvents)
                                return TRUE;

                            // Shortcuts act on the press alone, so the release does not repeat
                            // them. Shift turns z into Z, hence the lower-casing: Ctrl+Shift+Z
                            // arrives as key z with withShift true and becomes redo.
                            if (isDown && (event->state & GDK_CONTROL_MASK) != 0)
                                return self->handleShortcut (gdk_keyval_to_lower (event->keyval),
                                                             (event->state & GDK_SHIFT_MASK) != 0);
                            return FALSE;
                        });
    }

    gboolean handleShortcut (guint key, bool withShift)
    {
        switch (key)
        {
        case GDK_KEY_c:
            webkit_web_view_execute_editing_command (webview, WEBKIT_EDITING_COMMAND_COPY);
            return TRUE;
        case GDK_KEY_v:
            webkit_web_view_execute_editing_command (webview, WEBKIT_EDITING_COMMAND_PASTE);
            return TRUE;
        case GDK_KEY_a:
            webkit_web_view_execute_editing_command (webview, WEBKIT_EDITING_COMMAND_SELECT_ALL);
            return TRUE;
        case GDK_KEY_z:
            evaluate (withShift ? "document.execCommand('redo')" : "document.execCommand('undo')");
            return TRUE;
        // Any other Ctrl combination goes on to WebKit as an ordinary key.
        default:
            return FALSE;
        }
    }

    static gboolean onKeyPress (GtkWidget*, GdkEventKey* event, gpointer userData)
    {
        return handleKey (event, userData, true);
    }

    static gboolean onKeyRelease (GtkWidget*, GdkEventKey* event, gpointer userData)
    {
        return handleKey (event, userData, false);
    }

    static gboolean onDeleteEvent (GtkWidget*, GdkEvent*, gpointer)
    {
        // The host's window going must not take the view with it; its owner destroys it.
        return TRUE;
    }

    // GTK gives no enter event and a leave before every drop, so the paths are asked for on
    // the first motion, and a leave is sent only if no drop follows at once.
    static gboolean onDragMotion (GtkWidget* widget, GdkDragContext* context, gint, gint,
                                  guint time, gpointer userData)
    {
        return guarded ("a drag",
                        [&]() -> gboolean
                        {
                            // Drags without files are declined, which leaves them to WebKit's own
                            // handling.
                            if (! offersUriList (context))
                                return FALSE;

                            auto* self = static_cast<Pimpl*> (userData);
                            // A motion after a leave means the drag is still here, so a leave
                            // waiting in the idle queue is called off.
                            self->leavePending = false;

                            if (! self->dragInside)
                            {
                                // Set before the data is requested, so later motions do not
                                // request it again. The answer comes to onDragDataReceived, which
                                // sends the enter event because of awaitedDrag.
                                self->dragInside = true;
                                self->dragPaths.clear();
                                self->awaitedDrag = FileDrag::enter;
                                gtk_drag_get_data (widget, context,
                                                   gdk_atom_intern_static_string (uriListTarget),
                                                   time);
                            }
                            else if (self->dragPathsKnown)
                            {
                                // Motions that come before the paths are known send nothing, so
                                // the page does not get an over event ahead of its enter.
                                self->sendFileDrag (FileDrag::over, self->dragPaths);
                            }

                            // Each accepted motion has to be answered with a status, or the source
                            // does not learn that a drop is possible here.
                            gdk_drag_status (context, GDK_ACTION_COPY, time);
                            return TRUE;
                        });
    }

    static void onDragLeave (GtkWidget*, GdkDragContext* context, guint, gpointer userData)
    {
        guarded ("a drag leaving",
                 [&]
                 {
                     auto* self = static_cast<Pimpl*> (userData);
                     if (! self->dragInside || ! offersUriList (context))
                         return 0;

                     self->leavePending = true;
                     // The idle callback runs after the event now being handled, which gives a
                     // drop that follows directly the chance to clear leavePending. It may also
                     // run after the view is destroyed, so it gets a heap-allocated weak_ptr and
                     // not the Pimpl.
                     g_idle_add (sendPendingLeave, new std::weak_ptr<Pimpl*> (self->lifetime));
                     return 0;
                 });
    }

    static gboolean sendPendingLeave (gpointer data)
    {
        // Takes over the token from onDragLeave, so it is freed on every way out, even if the view
        // is gone.
        const std::unique_ptr<std::weak_ptr<Pimpl*>> token (
            static_cast<std::weak_ptr<Pimpl*>*> (data));
        guarded ("a drag leaving",
                 [&]
                 {
                     if (const auto alive = token->lock();
                         alive != nullptr && (*alive)->leavePending)
                     {
                         (*alive)->resetDrag();
                         (*alive)->evaluate (PageScripts::dragLeave);
                     }
                     return 0;
                 });
        // Makes the callback run once. Each leave queues its own, and the first that finds
        // leavePending set clears it through resetDrag, so the others do nothing.
        return G_SOURCE_REMOVE;
    }

    static gboolean onDragDrop (GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                gpointer userData)
    {
        return guarded ("a drop",
                        [&]() -> gboolean
                        {
                            if (! offersUriList (context))
                                return FALSE;

                            auto* self = static_cast<Pimpl*> (userData);
                            // Calls off the leave that GTK sent just before this drop. The paths
                            // are then requested afresh, and awaitedDrag makes their arrival count
                            // as the drop.
                            self->leavePending = false;
                            self->awaitedDrag = FileDrag::drop;
                            gtk_drag_get_data (widget, context,
                                               gdk_atom_intern_static_string (uriListTarget), time);
                            return TRUE;
                        });
    }

    static void onDragDataReceived (GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* data, guint, guint time, gpointer userData)
    {
        guarded ("dropped files",
                 [&]
                 {
                     auto* self = static_cast<Pimpl*> (userData);
                     if (! offersUriList (context))
                         return 0;

                     // WebKit must not treat our files as a drop of its own.
                     g_signal_stop_emission_by_name (widget, "drag-data-received");

                     // Serves both requests: the one from the first motion and the one from the
                     // drop. From here on onDragMotion may send over events with these paths.
                     self->dragPaths = getDroppedPaths (data);
                     self->dragPathsKnown = true;
                     self->sendFileDrag (self->awaitedDrag, self->dragPaths);

                     if (self->awaitedDrag == FileDrag::drop)
                     {
                         // Tells the source that the drop succeeded and, with FALSE, that it must
                         // not delete its files. The reset makes the next drag begin with an enter
                         // event again.
                         gtk_drag_finish (context, TRUE, FALSE, time);
                         self->resetDrag();
                     }
                     return 0;
                 });
    }

    void resetDrag()
    {
        // awaitedDrag is left alone, as onDragMotion and onDragDrop both set it before they
        // request data.
        dragInside = false;
        dragPathsKnown = false;
        leavePending = false;
        dragPaths.clear();
    }

    //==============================================================================
    juce::SharedResourcePointer<GtkLoop> loop;
    Options options;
    std::string homeURI;
    // Owns just a pointer to this, not the Pimpl. Its use is to expire: code holding a weak_ptr to
    // it can tell whether the Pimpl still exists.
    std::shared_ptr<Pimpl*> lifetime = std::make_shared<Pimpl*> (this);

    WebKitUserContentManager* manager = nullptr;
    WebKitWebView* webview = nullptr;
    GtkWidget* plug = nullptr;

    std::map<std::string, CallbackFn> bindings;
    bool acceptKeyEvents = false;

    // dragInside runs from the first motion to the leave or drop, dragPathsKnown from the arrival
    // of the paths, and leavePending from a leave signal until it is sent or called off.
    bool dragInside = false, dragPathsKnown = false, leavePending = false;
    FileDrag awaitedDrag = FileDrag::enter;
    std::vector<std::string> dragPaths;
};

WebView::WebView (const Options& options) : pimpl (std::make_unique<Pimpl> (options))
{
    // Reached only when Pimpl was constructed, so a constructor that throws leaves the count
    // unchanged.
    ++numLiveViews;
}

WebView::~WebView()
{
    // Released explicitly before the count goes down, so a view is counted until its native
    // objects have been let go.
    pimpl.reset();
    --numLiveViews;
}

bool WebView::loadedOK() const noexcept { return pimpl->webview != nullptr; }

bool WebView::bind (const std::string& name, CallbackFn&& function)
{
    return pimpl->bind (name, std::move (function));
}

bool WebView::evaluateJavascript (const std::string& script) { return pimpl->evaluate (script); }

bool WebView::navigate (const std::string& url)
{
    if (pimpl->webview == nullptr)
        return false;

    // An empty address means home, which is the custom scheme's address if one was given in the
    // options.
    webkit_web_view_load_uri (pimpl->webview, url.empty() ? pimpl->homeURI.c_str() : url.c_str());
    return true;
}

bool WebView::setHTML (const std::string& html)
{
    if (pimpl->webview == nullptr)
        return false;

    webkit_web_view_load_html (pimpl->webview, html.c_str(), pimpl->homeURI.c_str());
    return true;
}

unsigned long WebView::getViewHandle() const noexcept
{
    return pimpl->plug != nullptr ? (unsigned long)gtk_plug_get_id (GTK_PLUG (pimpl->plug)) : 0;
}

void WebView::setAcceptKeyEvents (bool shouldAccept) noexcept
{
    pimpl->acceptKeyEvents = shouldAccept;
}

bool WebView::getAcceptKeyEvents() const noexcept { return pimpl->acceptKeyEvents; }

void WebView::sendFileDrag (FileDrag event, const std::vector<std::string>& paths)
{
    pimpl->sendFileDrag (event, paths);
}

void WebView::sendFileDragLeave() { pimpl->evaluate (PageScripts::dragLeave); }

std::string WebView::getDefaultHomeURI() { return defaultHomeURI; }

int WebView::getNumLiveViews() noexcept { return numLiveViews.load(); }
} // namespace choc::ui
