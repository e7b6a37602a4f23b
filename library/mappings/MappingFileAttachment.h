#pragma once

#include "engine/sampler/Sampler.h"
#include "framework/webui/UIAttachment.h"
#include "library/converter/SampleMapConverter.h"
#include "library/mappings/MappingFileManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** The page's access to the samples folder and its mapping files: the list of cached
    mappings, the folder, conversions in progress, loading a mapping into the engine and
    deleting a mapping file ("sampler_..." functions and "window.ui..." events).

    The manager's passes tell it what changed on their own thread; what acts on the engine
    (the automatic load of the first mapping, reloading the loaded mapping when its file
    changed, resetting the engine when the loaded file is gone) is applied by its 100 ms timer
    on the message thread, as every engine load is.

    Message thread, except the listener operations. Register it with a converter (as a
    SampleMapConverter::Listener, for the progress events) before the converter's first
    request, and stop that converter before this goes. */
class MappingFileAttachment : public palvex::UIAttachment,
                              public SampleMapConverter::Listener,
                              private juce::Timer,
                              private MappingFileManager::Listener
{
  public:
    using StateTransform = std::function<sampler2::MappingState (sampler2::MappingState)>;

    static constexpr int timerIntervalMs = 100;

    /** Joins the manager's listeners and starts the timer; the page functions are bound by
        addBindings. The transform is applied to every mapping state loaded here; none leaves
        the states as they are. */
    MappingFileAttachment (palvex::UIConnection& connection, MappingFileManager& manager,
                           sampler2::Sampler& sampler, StateTransform stateTransform = {});

    /** Leaves the manager's listeners (waiting for a call into it to end), closes the folder
        chooser and stops the timer. */
    ~MappingFileAttachment() override;

    void addBindings() override;

    /** Message thread: the mapping, through the state transform, becomes the engine's current
        file-backed job and is queued for loading. The page later hears of it under jobName. */
    void loadMapping (const std::string& jobName, sampler2::FileBackedMapping mapping);

    /** Message thread: rebuilds the page's list from the cache, waiting for the cache lock,
        and sends it ("window.ui.availableMappingsUpdated"). */
    void reloadMappingsValue();

    /** Converter thread: "window.ui.onMonolithConversionProgress". */
    void onMonolithConversionProgress (juce::String setName, juce::String setPath,
                                       juce::File monolithFile, float progress) override;

  private:
    /** What a pass told that may act on the engine, in the order told. */
    struct PassNotice
    {
        enum class Kind
        {
            listChanged,
            updated,
            removed
        };

        Kind kind;
        juce::File file;
        std::optional<sampler2::FileBackedMapping> mapping; // for updated
    };

    bool autoLoadFirstMapping = true;
    MappingFileManager& mappingFileManager;
    sampler2::Sampler& sampler;
    StateTransform stateTransform;
    choc::value::Value mappingsValue;
    std::unique_ptr<juce::FileChooser> folderChooser;
    std::atomic<bool> mappingsChanged{false};

    std::mutex noticesLock;
    std::vector<PassNotice> notices;

    void availableMappingsUpdated() override;
    void mappingUpdated (sampler2::FileBackedMapping mapping) override;
    void mappingRemoved (juce::File& file) override;
    void timerCallback() override;

    void addNotice (PassNotice notice);
    /** Returns false, leaving the notice to a later tick, when the cache lock was busy. */
    bool apply (const PassNotice& notice);
    bool loadFirstMappingIfNothingIsLoaded();
    bool isLoaded (const juce::File& file) const;
    /** Builds and sends the list; false when waitForLock is clear and the lock was busy. */
    bool rebuildMappingsValue (bool waitForLock);

    choc::value::Value getAvailableMappings (const choc::value::ValueView& arguments);
    void setMappingsPath (const choc::value::ValueView& arguments);
    void chooseMappingsPath();
    choc::value::Value getConversions();
    void loadMappingFromPage (const choc::value::ValueView& arguments);
    choc::value::Value getActiveMapping() const;
    void deleteMappingFile (const choc::value::ValueView& arguments);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingFileAttachment)
};
