#pragma once

#include "framework/core/Processor.h"
#include "framework/core/Resources.h"
#include "framework/webui/UIAttachment.h"
#include "platform/watcher/FileSystemWatcher.h"

#include <mutex>

namespace palvex
{
/** Presets for the page: listing by category, loading a file or a preset object, saving the
    current state, stepping, deleting, revealing, favourites and the default preset. Sends
    "window.ui.presetChanged" after every load (through the real-time path when the audio
    thread loads a queued preset) and "window.ui.reloadPresets" when the files may have
    changed, watching the presets folder for changes from outside.

    Every path from the page is relative to the presets folder and is resolved inside it
    only (PresetFolder::resolvePagePath): one leading anywhere else names no file. */
class PresetAttachment : public UIAttachment,
                         public Processor::PresetListener,
                         public FileSystemWatcher::Listener
{
  public:
    PresetAttachment (UIConnection& connection, Processor& processor);
    ~PresetAttachment() override;

    void addBindings() override;
    void addListeners() override;

    void OnPresetChange (Preset& preset) override;
    void folderChanged (juce::File folder) override;

    /** The name of a snapshot of the current settings: "2-Apr-2025" for that day. */
    static juce::String getSnapshotName (const juce::Time& day);

  private:
    choc::value::Value getPresetList();
    std::optional<juce::File> resolve (const choc::value::ValueView& arguments);
    void createPreset (const choc::value::ValueView& arguments);
    void loadPresetObject (const choc::value::ValueView& preset);
    void deletePreset (const choc::value::ValueView& arguments);
    void favoritePreset (const choc::value::ValueView& arguments);
    void loadPresetFile (const choc::value::ValueView& arguments);
    void stepPreset (bool forwards);
    void setDefaultPreset (const choc::value::ValueView& arguments);
    void clearDefaultPreset();
    void saveConfiguration();
    juce::String getDefaultPreset();

    std::mutex mutex;
    Processor& processor;
    juce::SharedResourcePointer<Resources> resources;
    FileSystemWatcher watcher;
    int presetChangedKind = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetAttachment)
};
} // namespace palvex
