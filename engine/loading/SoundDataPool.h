#pragma once

#include "engine/model/AudioFileReaderCache.h"
#include "engine/common/LockedListenerList.h"
#include "engine/loading/SoundData.h"
#include "engine/loading/SoundDataID.h"
#include "engine/loading/SoundDataLoader.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace sampler2
{
class Sampler;

/** The sampler's sound data, one per SoundDataID, so that a mapping prepared again reuses what
    is loaded. Every 200 ms, under the write lock, it drops what only the pool still holds.

    Data the pool no longer offers (after reset(), or a fresh one made while an equal id was
    pooled) is still kept here until nobody else holds it, so sound data is always destroyed on
    the message thread and never by a player or the audio thread letting go of it. */
class SoundDataPool : public SoundData::Listener, private juce::Timer
{
  public:
    static constexpr int purgeIntervalMs = 200;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void soundDataLoaded (SoundData&) {}
    };

    /** Starts the load thread and the purge timer. */
    explicit SoundDataPool (Sampler& sampler);
    ~SoundDataPool() override;

    /** The data for id: the pooled one, or a new one that is pooled. With createNew a new one
        is made without looking; it is pooled unless an equal id is there already. The caller
        gives it its description afterwards. */
    std::shared_ptr<SoundData> getSoundData (const SoundDataID& id, bool createNew);

    /** Forgets every entry; data that sound points hold lives on. */
    void reset();

    /** Clears every pooled data's loaded flag and queues its load. Takes the read lock and the
        loader's mutex, and may allocate: not for the audio thread while it renders in real
        time, which calls requestReloadOfAllSounds instead. */
    void reloadAllSounds();

    /** Audio thread: the next purge tick reloads every sound. */
    void requestReloadOfAllSounds() noexcept { reloadRequested = true; }

    std::size_t getNumPooled() const;

    /** Not the audio thread: under the read lock, the sound id of the entry that holds this
        very data; nothing when the pool no longer offers it. */
    std::optional<int> findSoundID (const SoundData& data) const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Tells the pool's listeners, on the calling thread. */
    void soundDataLoaded (SoundData& data) override;

    AudioFileReaderCache readerCache;
    SoundDataLoader loader;
    juce::ReadWriteLock lock; // guards soundData and released

  private:
    void timerCallback() override;
    void purgeUnused();

    Sampler& sampler;
    std::unordered_map<SoundDataID, std::shared_ptr<SoundData>, SoundDataID::Hash> soundData;
    std::vector<std::shared_ptr<SoundData>> released; // no longer offered, still held elsewhere
    std::atomic<bool> reloadRequested{false};

    LockedListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundDataPool)
};
} // namespace sampler2
