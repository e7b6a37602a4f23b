// "loadMapping" opens a real file dialog, so this program runs on a virtual display. Without
// a platform dialog (zenity, kdialog) JUCE shows its own, which the test drives as a user would.
#include "tests/instrument/sampler-attachment/SamplerAttachmentRig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace sampler_attachment_test;
using testing_support::pumpMessagesUntil;

namespace
{
// A virtual display without a window manager lacks the window manager's atoms, and JUCE 7 then
// sets and reads window properties with atom 0, an X error that ends the program. The atoms are
// made before JUCE opens the display, as a window manager would have made them, and the
// connection that made them stays open: the server forgets its atoms when its last client goes.
bool makeWindowManagerAtoms()
{
    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW);
    if (x11 == nullptr)
        return false;
    const auto openDisplay = (void* (*)(const char*))dlsym (x11, "XOpenDisplay");
    const auto internAtom = (unsigned long (*) (void*, const char*, int))dlsym (x11, "XInternAtom");
    const auto closeDisplay = (int (*) (void*))dlsym (x11, "XCloseDisplay");
    if (openDisplay == nullptr || internAtom == nullptr || closeDisplay == nullptr)
        return false;
    auto* display = openDisplay (nullptr);
    if (display == nullptr)
        return false;
    for (const auto* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
          "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
        if (internAtom (display, name, 0) == 0)
            return false;
    return true;
}

const bool windowManagerAtomsMade = makeWindowManagerAtoms();

template <typename Kind>
Kind* findChild (juce::Component& parent, std::function<bool (Kind&)> wanted)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Kind*> (child); found != nullptr && wanted (*found))
            return found;
        if (auto* deeper = findChild<Kind> (*child, wanted))
            return deeper;
    }
    return nullptr;
}

struct MappingChooser : InstrumentFixture
{
    juce::FileChooserDialogBox* openDialog()
    {
        juce::FileChooserDialogBox* box = nullptr;
        pumpMessagesUntil (
            [&]
            {
                box = dynamic_cast<juce::FileChooserDialogBox*> (
                    juce::Component::getCurrentlyModalComponent());
                return box != nullptr;
            });
        return box;
    }

    static juce::FileBrowserComponent& browserOf (juce::FileChooserDialogBox& box)
    {
        auto* browser = findChild<juce::FileBrowserComponent> (box, [] (auto&) { return true; });
        if (browser == nullptr)
            throw std::runtime_error ("the dialog shows no file browser");
        return *browser;
    }

    static void press (juce::FileChooserDialogBox& box, const juce::String& text)
    {
        auto* button = findChild<juce::TextButton> (box, [&] (juce::TextButton& b)
                                                    { return b.getButtonText() == text; });
        ASSERT_NE (button, nullptr) << text;
        button->triggerClick();
    }

    std::vector<std::string> recentPaths()
    {
        std::vector<std::string> paths;
        for (const auto& entry : rig.callOk ("sampler_getRecentMappings"))
            paths.push_back (std::string (entry["path"].getString()));
        return paths;
    }
};
} // namespace

TEST_F (MappingChooser, TheDialogOpensBesideTheCurrentFileAndLoadsWhatIsChosen)
{
    const auto tone = sine ("tone", 261.63);
    const auto grand = writeMappingFile ("grand", stateOf ({sinePoint (tone, 60, 1)}, "grand"));
    const auto other = writeMappingFile ("other", stateOf ({sinePoint (tone, 62, 1)}, "other"));
    rig.callOk ("loadMappingFromPath", "[" + SamplerRig::quoted (grand) + "]");
    rig.callOk ("validateAndSetMapping",
                "[\"edit\", " + json (stateOf ({sinePoint (tone, 64, 1)}, "edit")) + "]");

    ASSERT_TRUE (windowManagerAtomsMade);
    EXPECT_TRUE (rig.callOk ("loadMapping").isVoid()) << "answered at once";
    auto* first = openDialog();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (browserOf (*first).getRoot(), files) << "the current mapping file's folder";

    // Called again while the dialog is open: that one goes and a new one opens.
    const juce::Component::SafePointer<juce::FileChooserDialogBox> firstBox (first);
    rig.callOk ("loadMapping");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return firstBox == nullptr; }));
    auto* second = openDialog();
    ASSERT_NE (second, nullptr);

    browserOf (*second).setFileName ("other.sm2");
    press (*second, "Open");
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            const auto& job = rig.sampler().getCurrentFileBackedJob();
            return job.has_value() && job->mapping.file == other;
        }));
    EXPECT_EQ (recentPaths(), (std::vector<std::string>{other.getFullPathName().toStdString(),
                                                        grand.getFullPathName().toStdString()}));
    EXPECT_FALSE (rig.callOk ("sampler_CanUndo").getBool());
}

TEST_F (MappingChooser, ACancelledDialogLoadsNothingAndStartsAtHomeWithoutAFile)
{
    ASSERT_TRUE (windowManagerAtomsMade);
    rig.callOk ("loadMapping");
    auto* box = openDialog();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (browserOf (*box).getRoot(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    press (*box, "Cancel");
    ASSERT_TRUE (pumpMessagesUntil (
        [] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    testing_support::pumpMessagesFor (100);
    EXPECT_FALSE (rig.sampler().getCurrentFileBackedJob().has_value());
    EXPECT_TRUE (recentPaths().empty());
}
