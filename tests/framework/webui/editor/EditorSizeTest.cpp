/*
 * Checks the size an editor opens at, the limits it gets and how its size is kept in the
 * configuration file. Tests either store side lengths and read the bounds of a newly opened
 * editor, or resize an open editor and read the file back. SetUp gives a bare processor with a
 * fixed size; makeRig (true) replaces it with a resizable one, so it has to run before anything is
 * stored.
 */
#include "tests/framework/webui/editor/EditorTestSupport.h"

#include "tests/support/FileFaults.h"

using editor_tests::EditorFixture;

namespace
{
struct EditorSize : EditorFixture
{
    // Looked up on every call because makeRig replaces the processor; a reference kept across that
    // would belong to the old one.
    juce::PropertiesFile& config() { return *rig->processor->getResources().getConfigFile(); }

    // An empty text leaves its key unset, which lets a case store one side alone.
    void storeSize (const juce::String& width, const juce::String& height)
    {
        if (width.isNotEmpty())
            config().setValue ("defaultWidth", width);
        if (height.isNotEmpty())
            config().setValue ("defaultHeight", height);
        config().save();
    }

    juce::Rectangle<int> openedSize()
    {
        auto& opened = openEditor (false);
        return opened.editor->getLocalBounds();
    }
};
} // namespace

TEST_F (EditorSize, ABareWebProcessorOpensAtItsFixedDefaultSize)
{
    auto& opened = openEditor (false);
    EXPECT_EQ (opened.editor->getLocalBounds(), juce::Rectangle<int> (400, 300));
    EXPECT_FALSE (opened.editor->isResizable());
    for (auto* child : opened.editor->getChildren())
        EXPECT_EQ (dynamic_cast<juce::ResizableCornerComponent*> (child), nullptr)
            << "no resize corner";
    EXPECT_EQ (opened.browser().getBounds(), opened.editor->getLocalBounds());
}

TEST_F (EditorSize, TheProductsSizesTheirLimitsAndTheAspectRatio)
{
    makeRig (true);
    auto& opened = openEditor (false);
    EXPECT_EQ (opened.editor->getLocalBounds(), juce::Rectangle<int> (800, 646));
    EXPECT_TRUE (opened.editor->isResizable());

    auto* limits = opened.editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 400);
    EXPECT_EQ (limits->getMinimumHeight(), 300);
    EXPECT_EQ (limits->getMaximumWidth(), 1200);
    EXPECT_EQ (limits->getMaximumHeight(), 900);
    // The ratio is about 1.238, while both limits are 4:3, so the limits do not follow from the
    // ratio.
    EXPECT_NEAR (limits->getFixedAspectRatio(), 800.0 / 646.0, 1.0e-6);
}

TEST_F (EditorSize, StoredSidesReplaceTheDefaultOneByOne)
{
    makeRig (true);
    struct Case
    {
        const char* width;
        const char* height;
        juce::Rectangle<int> expected;
    };
    // Each side is settled without regard to the aspect ratio: 5000 by 10 becomes 1200 by 300. The
    // 99999 is not clamped to 1200 like the 5000 but gives the default 800.
    const Case cases[] = {
        {"900", "", {900, 646}},     {"", "700", {800, 700}},
        {"5000", "10", {1200, 300}}, // clamped into the limits
        {"abc", "-5", {800, 646}},   // unreadable sides count as missing
        {"99999", "", {800, 646}},
    };
    for (const auto& c : cases)
    {
        // Opening an editor writes both sides to the file, so without clearing, the previous
        // case's size would fill in for a side this case leaves out.
        config().clear();
        storeSize (c.width, c.height);
        EXPECT_EQ (openedSize(), c.expected) << c.width << " x " << c.height;
        closeEditor();
    }
}

TEST_F (EditorSize, AFixedSizeEditorTakesTheStoredSizeUnchanged)
{
    // 333 is below and 1600 above the limits of the resizable editor, so clamping would show here.
    storeSize ("333", "1600");
    EXPECT_EQ (openedSize(), juce::Rectangle<int> (333, 1600));
}

TEST_F (EditorSize, EveryResizeWritesBothSidesToTheFileAtOnce)
{
    makeRig (true);
    auto& opened = openEditor (false);
    const auto file = config().getFile();
    EXPECT_TRUE (file.loadFileAsString().contains ("\"defaultWidth\" val=\"800\""))
        << "opening is the first resize: " << file.loadFileAsString();

    // The size follows the ratio: 700 * 646 / 800 is 565.25, so 565 in whole pixels.
    opened.editor->setSize (700, 565);
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\"defaultWidth\" val=\"700\"")) << text;
    EXPECT_TRUE (text.contains ("\"defaultHeight\" val=\"565\"")) << text;

    closeEditor();
    EXPECT_EQ (openedSize(), juce::Rectangle<int> (700, 565)) << "the next editor opens there";
}

TEST_F (EditorSize, AConfigurationThatCannotBeSavedIsToldOncePerRunOfFailures)
{
    auto& opened = openEditor (false);
    const auto folder = config().getFile().getParentDirectory();
    testing_support::ScopedPermissionChecks permissionsBind;

    const auto resizeWhileLocked = [&] (int times)
    {
        // With folder and file both read-only, neither putting a new file in place nor writing
        // into the old one can succeed.
        EXPECT_TRUE (folder.setReadOnly (true));
        config().getFile().setReadOnly (true);
        testing::internal::CaptureStderr();
        for (int i = 0; i < times; ++i)
            opened.editor->setSize (410 + i, 310 + i);
        const auto told = testing::internal::GetCapturedStderr();
        config().getFile().setReadOnly (false);
        folder.setReadOnly (false);
        return told;
    };

    const auto count = [] (const std::string& text)
    { return std::count (text.begin(), text.end(), '\n'); };

    auto told = resizeWhileLocked (4);
    EXPECT_EQ (count (told), 1) << told;
    EXPECT_NE (told.find ("Cannot save the window size"), std::string::npos) << told;

    testing::internal::CaptureStderr();
    // This successful save ends the run of failures, which is what allows the next failure to be
    // told again.
    opened.editor->setSize (420, 320);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "") << "saving works again";

    told = resizeWhileLocked (3);
    EXPECT_EQ (count (told), 1) << "a new run of failures is told again: " << told;
}
