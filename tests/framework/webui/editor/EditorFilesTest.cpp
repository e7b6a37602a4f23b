/*
 * Drives file choosers and file drags on a real editor window and checks which calls its page
 * receives. The chooser tests ask for a box through the page, find it among the desktop's windows,
 * pick rows in its list and click its buttons. Much of this happens through messages, so the tests
 * pump the message loop until a condition holds before they look at the result. Drops are tested
 * twice: once with a real pointer drag from a GTK window, and once by calling the browser's drag
 * callbacks directly.
 */
#include "tests/framework/webui/editor/EditorTestSupport.h"

#include <gtk/gtk.h>

using editor_tests::EditorFixture;

namespace
{
// Searches depth first and returns the first match, or null. The parent itself is not tested, just
// what lies below it.
template <typename Type> Type* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
        if (auto* deeper = findChild<Type> (*child))
            return deeper;
    }
    return nullptr;
}

// The text must match exactly, including case. A button of another text is still searched for
// children of its own.
juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* deeper = findButton (*child, text))
            return deeper;
    }
    return nullptr;
}

// Looks at top-level desktop windows alone; a box placed inside another component would not be
// counted.
std::vector<juce::FileChooserDialogBox*> openChoosers()
{
    std::vector<juce::FileChooserDialogBox*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            found.push_back (box);
    return found;
}

struct EditorFiles : EditorFixture
{
    // The base set-up comes first because it provides the rig. "b.scl" is written before "a.scl"
    // so that creation order differs from name order, and "notes.txt" is there to be filtered out
    // by the "*.scl" pattern.
    void SetUp() override
    {
        EditorFixture::SetUp();
        for (const auto* name : {"b.scl", "a.scl", "notes.txt"})
            ASSERT_TRUE (rig->home.getHome().getChildFile (name).replaceWithText ("! scale\n"));
    }

    /** Asks for a chooser from the editor's page, as the page's button does. */
    juce::FileChooserDialogBox* requestChooser (OpenEditor& opened)
    {
        const auto answer = callInPage (opened, "juce_requestFileChooser", R"(["*.scl"])");
        EXPECT_TRUE (answer && (*answer)["status"].getString() == "ok");
        juce::FileChooserDialogBox* box = nullptr;
        // While a replaced box still stands beside its successor there are two, and box goes back
        // to null until one is left. A timeout with none or two open therefore returns null, which
        // callers must check.
        testing_support::pumpMessagesUntil (
            [&]
            {
                const auto boxes = openChoosers();
                box = boxes.size() == 1 ? boxes[0] : nullptr;
                return box != nullptr && box->isShowing();
            });
        return box;
    }

    /** Selects the named files in the chooser's list, as a user clicking with Shift would. */
    static void select (juce::FileChooserDialogBox& box, const std::vector<juce::String>& names)
    {
        auto* browser = findChild<juce::FileBrowserComponent> (box);
        ASSERT_NE (browser, nullptr);
        auto* display = browser->getDisplayComponent();
        auto& contents = display->directoryContentsList;
        // The folder is read in the background, so rows exist only after loading ends. Asking for
        // at least as many files as names keeps an empty, not yet started list from passing as
        // loaded.
        ASSERT_TRUE (testing_support::pumpMessagesUntil (
            [&] {
                return ! contents.isStillLoading() && contents.getNumFiles() >= (int)names.size();
            }));

        // The display component is also a ListBox; the cast reaches that side of it, where rows
        // can be selected.
        auto* list = dynamic_cast<juce::ListBox*> (display);
        ASSERT_NE (list, nullptr);
        // Rows chosen earlier would otherwise stay selected. The final false passed to selectRow
        // keeps the rows already picked, so several names add up to one selection.
        list->deselectAllRows();
        for (int row = 0; row < contents.getNumFiles(); ++row)
            if (std::find (names.begin(), names.end(), contents.getFile (row).getFileName()) !=
                names.end())
                list->selectRow (row, true, false);
        // Lets messages set off by the selection be handled before the caller looks at the
        // buttons.
        testing_support::pumpMessagesFor (50);
    }

    // Drops the unrelated calls a page receives, so tests can compare the file calls exactly.
    static std::vector<std::string> filesOpened (const std::vector<std::string>& calls)
    {
        std::vector<std::string> opened;
        for (const auto& call : calls)
            if (call.find ("\"juceFileOpened\"") != std::string::npos)
                opened.push_back (call);
        return opened;
    }
};
} // namespace

TEST_F (EditorFiles, OneChooserOpensForThePatternAndASecondRequestReplacesIt)
{
    auto& opened = openEditor();
    auto* first = requestChooser (opened);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "please choose a file");

    auto* second = requestChooser (opened);
    ASSERT_NE (second, nullptr);
    // The second request must close the first box rather than open another beside it.
    EXPECT_EQ (openChoosers().size(), 1u);

    // Only the chosen pattern's files are offered.
    auto* browser = findChild<juce::FileBrowserComponent> (*second);
    ASSERT_NE (browser, nullptr);
    auto& contents = browser->getDisplayComponent()->directoryContentsList;
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return ! contents.isStillLoading(); }));
    juce::StringArray offered;
    // Folders are skipped because a pattern for files does not keep them out of the list.
    for (int i = 0; i < contents.getNumFiles(); ++i)
        if (! contents.getFile (i).isDirectory())
            offered.add (contents.getFile (i).getFileName());
    EXPECT_EQ (offered.joinIntoString (","), "a.scl,b.scl");
}

TEST_F (EditorFiles, TwoChosenFilesReachEveryLiveViewInOneCall)
{
    auto& opened = openEditor();
    // The spare view's calls are checked at the end, so its page must be loaded before the files
    // are chosen.
    ASSERT_TRUE (waitUntilSpareLoaded());
    auto* box = requestChooser (opened);
    ASSERT_NE (box, nullptr);

    select (*box, {"a.scl", "b.scl"});
    auto* openButton = findButton (*box, "Open");
    ASSERT_NE (openButton, nullptr);
    // An enabled button confirms that the selection reached the dialog.
    ASSERT_TRUE (openButton->isEnabled());
    // triggerClick only posts the click, so the box is still open here and the next line pumps
    // messages until it has gone.
    openButton->triggerClick();
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([] { return openChoosers().empty(); }));

    const auto home = rig->home.getHome();
    // The doubled brackets matter: the call has a single argument, which is the list of both
    // paths. One call per file would fail the comparison.
    const auto expected = "{\"name\": \"juceFileOpened\", \"args\": [[" +
                          choc::json::getEscapedQuotedString (
                              home.getChildFile ("a.scl").getFullPathName().toStdString()) +
                          ", " +
                          choc::json::getEscapedQuotedString (
                              home.getChildFile ("b.scl").getFullPathName().toStdString()) +
                          "]]}";
    EXPECT_EQ (filesOpened (takeCalls (opened)), (std::vector<std::string>{expected}));

    EXPECT_EQ (takeSpareCalls(), (std::vector<std::string>{expected}));
}

TEST_F (EditorFiles, ACancelledChooserSendsNothing)
{
    auto& opened = openEditor();
    auto* box = requestChooser (opened);
    ASSERT_NE (box, nullptr);
    // A file is selected first, so that the silence checked below comes from cancelling and not
    // from an empty selection.
    select (*box, {"a.scl"});

    auto* cancel = findButton (*box, "Cancel");
    ASSERT_NE (cancel, nullptr);
    cancel->triggerClick();
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([] { return openChoosers().empty(); }));
    EXPECT_TRUE (filesOpened (takeCalls (opened)).empty());
}

TEST_F (EditorFiles, ClosingTheEditorTakesItsChooserAlong)
{
    auto& opened = openEditor();
    ASSERT_NE (requestChooser (opened), nullptr);
    // No button is clicked: closing the editor alone has to take the box away.
    closeEditor();
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([] { return openChoosers().empty(); }));
}

namespace
{
/** A window of GTK's own offering one file for dragging, as a file manager would. */
struct DragSource
{
    GtkWidget* window = nullptr;
    std::string uri;

    DragSource (const juce::File& file, int x, int y)
        : uri ("file://" + file.getFullPathName().toStdString())
    {
        // A popup window is not managed by the window manager, so it stays at the position given
        // here, which the pointer steps of the drag rely on.
        window = gtk_window_new (GTK_WINDOW_POPUP);
        gtk_window_move (GTK_WINDOW (window), x, y);
        gtk_window_resize (GTK_WINDOW (window), 80, 80);
        auto* box = gtk_event_box_new();
        gtk_container_add (GTK_CONTAINER (window), box);

        static GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
        gtk_drag_source_set (box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
        // GTK keeps this raw pointer for the callback, so the object must stay at its address
        // while the window lives. The destructor destroys the window.
        g_signal_connect (box, "drag-data-get", G_CALLBACK (provide), this);
        gtk_widget_show_all (window);
    }

    ~DragSource() { gtk_widget_destroy (window); }

    static void provide (GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                         gpointer self)
    {
        auto* source = static_cast<DragSource*> (self);
        // GTK finds the end of the list by the null entry and copies the strings, so a local array
        // is enough.
        gchar* uris[] = {(gchar*)source->uri.c_str(), nullptr};
        gtk_selection_data_set_uris (data, uris);
    }
};
} // namespace

TEST_F (EditorFiles, AFileDroppedOnTheWindowReachesThePageWithItsFullPath)
{
    auto& opened = openEditor();
    ASSERT_TRUE (callInPage (opened, "juce_setUILoaded", "[false]"));
    const auto file = rig->home.getHome().getChildFile ("a.scl");

    // A real drag under the X server, from GTK's window onto the editor's.
    {
        // The window covers 80 by 80 pixels from (700, 100), so the press at (740, 140) hits its
        // centre.
        DragSource source (file, 700, 100);
        testing_support::pumpMessagesFor (300);
        const auto target = opened.editor->getScreenBounds().getCentre();
        juce::StringArray drag{"xdotool", "mousemove", "--sync", "740", "140", "mousedown", "1"};
        // Several small moves are needed, as GTK starts a drag only after the pointer has
        // travelled some distance with the button held. Multiplying before dividing makes the last
        // step exact: for a target x of 340, step 1 gives 700 and step 10 gives 340.
        for (int step = 1; step <= 10; ++step)
            drag.addArray (juce::StringArray{
                "mousemove", juce::String (740 + (target.x - 740) * step / 10),
                juce::String (140 + (target.y - 140) * step / 10), "sleep", "0.05"});
        drag.addArray (juce::StringArray{"mouseup", "1"});

        // xdotool waits while the drag runs: the message loop must keep going meanwhile.
        juce::ChildProcess xdotool;
        ASSERT_TRUE (xdotool.start (drag));
        testing_support::pumpMessagesUntil ([&] { return ! xdotool.isRunning(); }, 10000);
        // The dropped data may still be on its way when xdotool ends, and the source window must
        // live until it is delivered, so this wait stays inside the block.
        testing_support::pumpMessagesFor (500);
    }

    const auto calls = takeCalls (opened);
    const auto dropped = "{\"name\": \"handleDragDrop\", \"args\": [[" +
                         choc::json::getEscapedQuotedString (file.getFullPathName().toStdString()) +
                         "]]}";
    // The page also hears of the drag entering and moving, in varying number, so the drop is
    // searched for among the calls.
    EXPECT_NE (std::find (calls.begin(), calls.end(), dropped), calls.end())
        << "no drop reached the page; it got " << calls.size() << " other calls";
}

TEST_F (EditorFiles, TheWindowsDragCallbacksTellThePage)
{
    auto& opened = openEditor();
    auto& browser = opened.browser();
    // The space and the quotes check that paths are escaped properly on their way into the JSON.
    const juce::StringArray files{"/tmp/one two.wav", "/tmp/\"x\".plvx"};
    ASSERT_TRUE (browser.isInterestedInFileDrag (files));

    browser.fileDragEnter (files, 10, 10);
    browser.fileDragMove (files, 12, 12);
    browser.fileDragExit (files);
    browser.fileDragEnter (files, 10, 10);
    browser.filesDropped (files, 12, 12);

    const std::string paths = R"([["/tmp/one two.wav", "/tmp/\"x\".plvx"]])";
    // The exact list also fixes the order. Pointer positions are not passed on, leaving carries no
    // paths, and a drop is not followed by a leave call.
    EXPECT_EQ (takeCalls (opened), (std::vector<std::string>{
                                       "{\"name\": \"handleDragEnter\", \"args\": " + paths + "}",
                                       "{\"name\": \"handleDragOver\", \"args\": " + paths + "}",
                                       R"({"name": "handleDragLeave", "args": []})",
                                       "{\"name\": \"handleDragEnter\", \"args\": " + paths + "}",
                                       "{\"name\": \"handleDragDrop\", \"args\": " + paths + "}"}));
}
