#pragma once

#include "engine/sampler/Sampler.h"
#include "framework/core/Resources.h"
#include "framework/webui/UIAttachment.h"
#include "instrument/FileCache.h"
#include "instrument/PublishedJobNames.h"
#include "library/converter/SampleMapConverter.h"
#include "library/mappings/MappingFileManager.h"
#include "library/mappings/RecentMappings.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/** The instrument's page functions over the sampler ("sampler_..." and a few without the
    prefix): the mapping being edited with its undo and redo histories, loading mapping files
    and the recent list, the playing, tuning and streaming settings, and the waveform data of
    the file cache. It restores the settings kept in the configuration file when it is built,
    and turns the engine's events into page events.

    Message thread, apart from the listener operations. Events of the audio thread are posted
    on the connection's real-time path (a record with the job's sequence number, formatted on
    the message thread); every load of the engine it makes runs on the message thread, a
    converted mapping's too. Register the other listeners of the converter before its first
    request, and call stopConversions before they or the mapping-file manager go. */
class SamplerAttachment : public palvex::UIAttachment,
                          public sampler2::MappingManager::Listener,
                          public sampler2::TuningManager::Listener,
                          private juce::Timer,
                          public SampleMapConverter::Listener
{
  public:
    static constexpr int timerIntervalMs = 16;
    static constexpr int forceSyncTimeoutMs = 2000;
    static constexpr juce::int64 maxMappingFileBytes = juce::int64 (64) << 20;
    static constexpr juce::int64 maxScalaFileBytes = juce::int64 (1) << 20;

    /** Restores the recent list and the settings, joins the engine's listeners and starts the
        timer. The converter gets this and the manager as its listeners. */
    SamplerAttachment (palvex::UIConnection& connection, sampler2::Sampler& sampler,
                       FileCache& fileCache, MappingFileManager& mappingFileManager);

    /** Leaves the engine's listeners, stops the converter and its events. Nothing is saved. */
    ~SamplerAttachment() override;

    void addBindings() override;

    /** What loadFile did. */
    enum class LoadOutcome
    {
        mappingLoaded,
        conversionQueued,
        nothingLoaded
    };

    /** Message thread: a mapping file becomes the engine's current file-backed job (stopping
        every voice) and the front of the recent list; an older sample set (".plvx") goes to the
        converter, whose mapping is loaded once it is written. Either empties both histories.
        A file that is not a regular file under the size cap, or gives no mapping, loads
        nothing and changes nothing. Never throws: errors go to stderr. */
    LoadOutcome loadFile (const juce::File& file);

    /** Message thread: asks the converter's thread to end and waits for it, without a time
        limit (it checks often). Converted mappings not yet loaded are dropped. */
    void stopConversions();

    /** The voice count the configuration held when this was built (1 to 128), if it held
        one: the user's, which the processor's parameter takes on. */
    std::optional<int> getStoredVoiceCount() const noexcept { return storedVoiceCount; }

    /** The converter this attachment owns, for registering its other listeners. */
    SampleMapConverter& getSampleMapConverter() noexcept { return sampleMapConverter; }

    // Engine events.

    /** Converter thread: the mapping is loaded by the next tick, on the message thread. */
    void mappingConverted (juce::File source, sampler2::FileBackedMapping mapping) override;

    /** The loading thread: the sound's id is sent by the next tick. */
    void dataLoaded (sampler2::SoundData& data) override;

    /** The publishing thread: "window.ui.mappingUpdated". On the audio thread only the job's
        sequence number is posted; its name and the current mapping file are looked up when
        the page call is made, on the message thread. */
    void mappingStateUpdate (sampler2::MappingLoadJob& job) override;

    /** The installing thread: "window.ui.onTuningLoaded", posted without allocating on the
        audio thread. */
    void tuningLoaded() override;

  private:
    void timerCallback() override;

    //==============================================================================
    juce::SharedResourcePointer<Resources> resources;
    sampler2::Sampler& sampler;
    moodycamel::ReaderWriterQueue<int, 512> loadedSoundIds{4 * 512 - 1};
    FileCache& fileCache;
    std::deque<sampler2::MappingState> undoHistory;
    std::deque<sampler2::MappingState> redoHistory;
    std::unique_ptr<juce::FileChooser> fileChooser;
    SampleMapConverter sampleMapConverter;
    RecentMappings recentMappings;
    MappingFileManager& mappingFileManager;

    const std::thread::id messageThread = std::this_thread::get_id();
    // Loads run on the load thread, and on the thread that queued them while the engine does
    // not render in real time: the queue's producers take turns under this.
    juce::SpinLock loadedSoundIdsLock;
    PublishedJobNames publishedJobNames;
    int mappingUpdatedKind = 0;
    int tuningLoadedKind = 0;
    std::mutex convertedLock;
    std::vector<sampler2::FileBackedMapping> convertedMappings;
    std::optional<int> storedVoiceCount;

    //==============================================================================
    void restoreRecentMappings();
    void restoreSettings();
    juce::PropertiesFile& config();
    void store (const juce::String& key, const juce::var& value);

    sampler2::MappingState copyCurrentState();
    juce::File getCurrentMappingFile() const;
    MappingStateOptions withCurrentFile() const;
    std::vector<choc::value::Value> mappingUpdatedArguments (const std::string& jobName) const;
    void loadConvertedMappings();

    /** Applies the three MPE values when any differs from the sampler's: the instrument is
        configured again and every voice stops at the next sub-block. */
    void setMPEConfig (bool mpeEnabled, int pitchBendRange, int perNotePitchBendRange);

    // Page functions.
    choc::value::Value resetMapping();
    choc::value::Value getLastSavedState();
    choc::value::Value getActiveMappingState();
    choc::value::Value validateAndSetMapping (const choc::value::ValueView& arguments);
    choc::value::Value undo();
    choc::value::Value redo();
    choc::value::Value getMappingStateForPath (const choc::value::ValueView& arguments);
    choc::value::Value appendMapping (const choc::value::ValueView& arguments);
    choc::value::Value loadMappingFromPath (const choc::value::ValueView& arguments);
    choc::value::Value chooseMappingFile();
    choc::value::Value getVelocityCurve();
    choc::value::Value setVelocityCurve (const choc::value::ValueView& arguments);
    choc::value::Value setPitchBendRange (const choc::value::ValueView& arguments);
    choc::value::Value setPerNotePitchBendRange (const choc::value::ValueView& arguments);
    choc::value::Value setMPEMode (const choc::value::ValueView& arguments);
    choc::value::Value getTuning();
    choc::value::Value loadTuning (const choc::value::ValueView& arguments);
    choc::value::Value setPreloadSize (const choc::value::ValueView& arguments);
    choc::value::Value setStreamJobSize (const choc::value::ValueView& arguments);
    choc::value::Value setForceSync (const choc::value::ValueView& arguments);
    choc::value::Value setAmbienceHoldTime (const choc::value::ValueView& arguments);

    /** A mapping file named by the page, read from disk (not the cache): nothing for a file
        that is not there to read, a thrown error naming it for one that gives no mapping. */
    std::optional<sampler2::FileBackedMapping> readPageMappingFile (const juce::String& path);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerAttachment)
};
