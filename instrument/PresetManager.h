#pragma once

#include "engine/sampler/Sampler.h"
#include "framework/core/Processor.h"
#include "framework/core/Resources.h"
#include "framework/webui/UIAttachment.h"
#include "instrument/PresetHandOver.h"
#include "library/mappings/MappingFileAttachment.h"
#include "library/mappings/MappingFileManager.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

/** The instrument's part of every preset: which mapping is loaded (by name, by path, or the
    mapping itself), the velocity curve, the tuning and its mode. A preset's mapping is found
    and loaded first; the rest of it applies once that mapping is current in the engine.

    Every step of loading a preset runs on the message thread. A preset that arrives on the
    audio thread is handed over to it (newest wins); presets that come before the first pass
    over the samples folder wait for it; a preset waiting for its mapping is applied by the
    100 ms timer once a mapping state has become current. The newest request always wins: it
    replaces a mapping file still waiting for the timer and a preset waiting for its mapping.

    What reaches the engine from a preset (curve, tuning, mode) crosses to the audio thread
    as one job, installed under the note-state lock at the start of a block; the job takes
    the replaced curve back to the message thread to be freed. */
class PresetManager : private sampler2::MappingManager::Listener,
                      private juce::Timer,
                      public palvex::UIAttachment,
                      private MappingFileManager::Listener
{
  public:
    static constexpr int timerIntervalMs = 100;
    static constexpr int defaultMaxVoices = 64;

    /** The engine's part of a preset on its way to the audio thread. */
    struct PresetLoadJob
    {
        /** Empty when the preset leaves the curve alone (none in it, or the curve locked). */
        std::optional<SegmentCurve> velocityCurve;
        int tuningMode = 0;
        /** Present only when the preset changes the tuning. */
        std::unique_ptr<sampler2::SerializableTuning> tuning;
    };

    /** Message thread, while the processor is built: joins the engine's and the samples
        folder's listeners, starts the timer, then loads the default preset of the
        configuration. A default preset that cannot be read is reported on stderr. */
    PresetManager (palvex::UIConnection& connection, palvex::Processor& processor,
                   sampler2::Sampler& sampler, MappingFileManager& mappingFileManager,
                   MappingFileAttachment& mappingFileAttachment);

    /** Message thread: leaves the listeners, stops the timer, frees what is still waiting. */
    ~PresetManager() override;

    void addBindings() override;

    /** Loads a preset. On the message thread it is checked whole first (data, curve,
        tuning and, when it is needed, the mapping state): a preset that fails throws
        (choc::value::Error, Tunings::TuningError) and changes nothing. On the audio thread it
        is handed to the message thread without allocating, and a failure there is reported
        on stderr. */
    void loadPreset (Preset& preset);

    /** Message thread: the current settings as a preset; with a mapping file current, its
        data holds "mappingName", "mappingPath", "velocityCurve", "fileTuning" and
        "tuningMode". The "maxVoices" parameter is left out unless includeMaxVoices. */
    Preset createPreset (const juce::String& name, bool dawState, const juce::String& description,
                         bool includeMaxVoices);

    /** Message thread: nothing when a cached mapping has the preset's "mappingName" and its
        file exists, else "needs " and the name. Throws choc::value::Error when the data is
        not an object. */
    Preset::Availability isPresetAvailable (Preset& preset);

    /** Audio thread, at the start of a block: installs a waiting job under the note-state
        lock. Allocates, frees and copies nothing: the job's values are swapped in, and the
        job goes back to the message thread with what it replaced. */
    void installPendingJob() noexcept;

    bool isVelocityCurveLocked() const noexcept { return velocityCurveLocked.load(); }

  private:
    /** A preset with its instrument part read and checked. */
    struct ReadPreset
    {
        Preset preset;
        std::optional<SegmentCurve> velocityCurve;
        std::optional<sampler2::SerializableTuning> tuning;
        int tuningMode = 0;
    };

    struct Candidate
    {
        juce::File file;                                // empty: none found
        std::optional<sampler2::MappingState> fromData; // the "mappingState" road
    };

    static constexpr int numRetiredJobs = 8;

    palvex::Processor& processor;
    sampler2::Sampler& sampler;
    MappingFileManager& mappingFileManager;
    MappingFileAttachment& mappingFileAttachment;
    juce::SharedResourcePointer<Resources> resources;
    palvex::Parameter* maxVoicesParameter = nullptr;
    const std::thread::id messageThread = std::this_thread::get_id();

    // Message thread only.
    std::optional<ReadPreset> pendingPreset;
    std::uint64_t pendingPresetSince = 0;
    std::deque<Preset> waitingPresets;
    std::optional<juce::File> pendingMappingFile;

    // Counts the mapping states that became current, from whichever thread published them.
    std::atomic<std::uint64_t> mappingStatesPublished{0};
    std::atomic<int> droppedPresets{0};
    std::atomic<bool> velocityCurveLocked{false};

    PresetHandOver arrivedPresets;
    std::atomic<PresetLoadJob*> pendingLoadJob{nullptr};
    std::array<std::atomic<PresetLoadJob*>, numRetiredJobs> retiredJobs{}; // audio -> timer

    bool onMessageThread() const noexcept { return std::this_thread::get_id() == messageThread; }

    void mappingStateUpdate (sampler2::MappingLoadJob& job) override;
    void availableMappingsUpdated() override;
    void timerCallback() override;

    void loadDefaultPreset();
    void loadOnMessageThread (const Preset& preset);
    void loadReportingFailure (const Preset& preset, const char* road);
    ReadPreset readPreset (const Preset& preset) const;
    Candidate locateMapping (const choc::value::ValueView& data);
    void loadPresetInternal (const ReadPreset& read);
    std::optional<sampler2::FileBackedMapping> takePendingMapping();
    void handToAudioThread (std::unique_ptr<PresetLoadJob> job);
    void freeRetiredJobs();
    bool hasFreeRetiredSlot() const noexcept;

    void savePresetJSON (const choc::value::ValueView& arguments);
    void savePreset (const choc::value::ValueView& arguments);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
