/*
 * Shows the page in a window whose size is remembered between openings, and runs the file chooser
 * for the page. The constructor makes the browser a child before it sets the size, because setSize
 * runs resized, which lays the browser out and writes the size back to the configuration. The
 * editor listens to the connection until it is destroyed; a chooser request arrives that way, and
 * the chosen paths go back through connection.eval.
 */
#include "framework/webui/WebUIPluginEditor.h"

#include "framework/webui/WebProcessor.h"

#include <iostream>
#include <optional>

namespace palvex
{
namespace
{
constexpr const char* defaultWidthKey = "defaultWidth";
constexpr const char* defaultHeightKey = "defaultHeight";
constexpr const char* fileOpened = "window.ui.juceFileOpened";
constexpr int maxStoredSide = 16384;

/** A stored side: a whole number of 1..16384, else nothing, as if the key were missing. */
std::optional<int> readStoredSide (juce::PropertiesFile& config, const char* key)
{
    if (! config.containsKey (key))
        return std::nullopt;

    const auto text = config.getValue (key).trim();
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
    // Five digits at most keep getIntValue within an int: "99999" is read and then fails the
    // limit, while "400.5" stops here. The sign is set aside, so "-5" is turned down by the range
    // check instead.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 5)
        return std::nullopt;

    const auto side = text.getIntValue();
    if (side < 1 || side > maxStoredSide)
        return std::nullopt;
    return side;
}
} // namespace

WebUIPluginEditor::WebUIPluginEditor (WebProcessor& processor)
    : AudioProcessorEditor (processor), connection (processor.getWebUIConnection()),
      browser (*this, connection)
{
    addAndMakeVisible (browser);
    connection.getListeners().add (this);
    applyStoredSize (processor);
}

WebUIPluginEditor::~WebUIPluginEditor() { connection.getListeners().remove (this); }

void WebUIPluginEditor::applyStoredSize (WebProcessor& processor)
{
    const auto defaultSize = processor.getDefaultWindowSize();
    auto& config = *resources->getConfigFile();
    // Each side falls back on its own: with a stored width of 900, no stored height and a default
    // of 400 by 300, the window opens at 900 by 300.
    setSize (readStoredSide (config, defaultWidthKey).value_or (defaultSize.width),
             readStoredSide (config, defaultHeightKey).value_or (defaultSize.height));

    const auto mode = processor.isResizable();
    // The stored size has been applied by now, so it holds for a fixed window too.
    if (mode == WebProcessor::fixedSize)
        return;

    setResizable (true, true);
    const auto min = processor.getResizeMin();
    const auto max = processor.getResizeMax();
    setResizeLimits (min.width, min.height, max.width, max.height);

    // The ratio comes from the processor's default size, not the stored one: 400 by 300 gives
    // about 1.333. With a default height of 0 there is no ratio to compute, and only the limits
    // apply.
    if (mode == WebProcessor::fixedAspectRatio && defaultSize.height != 0)
        getConstrainer()->setFixedAspectRatio (
            (double)((float)defaultSize.width / (float)defaultSize.height));
}

void WebUIPluginEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (loadingColour)); }

void WebUIPluginEditor::resized()
{
    browser.setBounds (getLocalBounds());
    saveSize();
}

void WebUIPluginEditor::saveSize()
{
    auto& config = *resources->getConfigFile();
    config.setValue (defaultWidthKey, getWidth());
    config.setValue (defaultHeightKey, getHeight());

    // A window being dragged saves on every step: one line per run of failures.
    if (config.save())
    {
        // Arms the message again: fail, fail, success, fail prints two lines.
        savingFails = false;
    }
    else if (! savingFails)
    {
        savingFails = true;
        std::cerr << "Cannot save the window size in " << config.getFile().getFullPathName()
                  << "\n";
    }
}

void WebUIPluginEditor::fileOpenerRequested (const juce::String& filePatterns)
{
    // Replaces, and so closes, a chooser still open; its callback goes with it.
    fileChooser = std::make_unique<juce::FileChooser> (
        "please choose a file", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
        filePatterns, true, false, nullptr);

    const auto flags = juce::FileBrowserComponent::openMode |
                       juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::canSelectMultipleItems;

    fileChooser->launchAsync (flags,
                              [this] (const juce::FileChooser& chooser)
                              {
                                  const auto chosen = chooser.getResults();
                                  // A cancelled chooser sends the page nothing.
                                  if (chosen.isEmpty())
                                      return;

                                  auto paths = choc::value::createEmptyArray();
                                  for (const auto& file : chosen)
                                      paths.addArrayElement (file.getFullPathName().toStdString());
                                  // One argument, an array: two files make one call with two paths
                                  // in it.
                                  connection.eval (fileOpened, {paths});
                              });
}
} // namespace palvex
