#pragma once

#include "framework/core/ForwardListenerList.h"
#include "framework/core/ModulationReader.h"
#include "framework/core/SerializedMatrix.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace palvex
{
class Parameter;

/** Which modulation sources drive which targets, and how, with the current value of every
    source and target.

    The audio thread reads the matrix while the message thread edits it, so the matrix is a
    chain of immutable snapshots. Readers (any thread) open a ReadScope: it never blocks or
    allocates and shows one consistent snapshot for as long as it lives. Writers are
    serialised by a mutex, build a new snapshot and publish it with an atomic exchange; the
    snapshot they replace is freed on the message thread, by a later write or by
    collectGarbage(), once no reader that could still see it is left.

    A preset queued for the audio thread has its connections built beforehand with prepare();
    the audio thread only swaps them in with swapIn(), which neither allocates nor frees.
*/
class ModMatrix : public ModulationReader
{
  public:
    static constexpr int numVoices = 128;
    static constexpr double defaultSampleRate = 48000.0;

    /** The per-sample factor c for which c raised to the number of samples in ms milliseconds
        is 0.01. A time of 0 (or a negative or non-finite one) gives 0: no smoothing. */
    static float coefficientFor (float ms, double sampleRate) noexcept;

    /** The smoothing state of one value of a connection. */
    struct Follower
    {
        float attackCoefficient = 0.0f;
        float releaseCoefficient = 0.0f;
        float envelope = 0.0f; // running state
        double sampleRate = defaultSampleRate;
        float attackMS = 10.0f;
        float releaseMS = 10.0f;

        void prepare (double newSampleRate, float newAttackMS, float newReleaseMS) noexcept;

        /** Moves the envelope towards input: rising at the attack rate, falling at the
            release rate. Returns the new envelope. */
        float process (float input) noexcept;
    };

    /** One source-to-target connection: its settings and a follower per voice plus one for
        the global value. Copying builds fresh followers from the settings, so the running
        state is not copied; withSettings and withSampleRate keep it. */
    struct Connection
    {
        Connection (double sampleRate, float depth, float attackMS, float releaseMS,
                    bool bipolar) noexcept;
        Connection (const Connection& other) noexcept;
        Connection& operator= (const Connection& other) noexcept;

        /** This connection with new settings: the followers keep their running state and
            this connection's sample rate, with coefficients for the new times. */
        Connection withSettings (float newDepth, float newAttackMS, float newReleaseMS,
                                 bool newBipolar) const noexcept;

        /** This connection at another sample rate: every follower keeps its times and
            running state and gets coefficients for the rate. */
        Connection withSampleRate (double newSampleRate) const noexcept;

        void setSampleRate (double newSampleRate) noexcept;

        double sampleRate;
        float depth;
        float attackMS;
        float releaseMS;
        bool bipolar;
        Follower globalFollower;
        std::array<Follower, numVoices> voiceFollowers;

      private:
        void prepareFollowers() noexcept;
        void copyRunningStateFrom (const Connection& other) noexcept;
    };

    /** The current modulation of one target. */
    struct TargetValue
    {
        std::string name;
        float globalValue = 0.0f;
        std::array<float, numVoices> voiceValues{};
        std::set<int> activeVoices;
    };

    /** The current value of one source. */
    struct SourceValue
    {
        std::string name;
        float globalValue = 0.0f;
        std::array<float, numVoices> voiceValues{};
        std::set<int> activeVoices;
        bool bipolar = false;
        int type = 0;
    };

    using ConnectionKey = std::pair<std::string, std::string>; // source id, target id
    /** A key to look up by without building one: long ids would allocate. */
    using ConnectionKeyView = std::pair<std::string_view, std::string_view>;

    struct ConnectionKeyHash
    {
        using is_transparent = void;

        // std::hash gives a string and its view the same value.
        size_t operator() (const ConnectionKeyView& key) const noexcept
        {
            std::hash<std::string_view> hash;
            return hash (key.first) ^ (hash (key.second) * 2);
        }
        size_t operator() (const ConnectionKey& key) const noexcept
        {
            return (*this) (ConnectionKeyView (key.first, key.second));
        }
    };

    struct ConnectionKeyEqual
    {
        using is_transparent = void;

        template <typename A, typename B> bool operator() (const A& a, const B& b) const noexcept
        {
            return std::string_view (a.first) == std::string_view (b.first) &&
                   std::string_view (a.second) == std::string_view (b.second);
        }
    };

    /** Connections are shared between snapshots: an edit copies pointers, not followers. */
    using ConnectionMap = std::unordered_map<ConnectionKey, std::shared_ptr<const Connection>,
                                             ConnectionKeyHash, ConnectionKeyEqual>;
    using SourceValueMap = std::unordered_map<std::string, SourceValue>;
    using TargetValueMap = std::unordered_map<std::string, TargetValue>;

    /** Everything a reader sees, never changed once published. */
    class Snapshot
    {
      public:
        double getSampleRate() const noexcept { return sampleRate; }
        const ConnectionMap& getConnections() const noexcept { return connections; }
        const SourceValueMap& getSourceValues() const noexcept { return *sourceValues; }
        const TargetValueMap& getTargetValues() const noexcept { return *targetValues; }

        /** The connections' settings, in the iteration order of the connection map. */
        const SerializedMatrix& getSerializedMatrix() const noexcept { return serialized; }

        /** Null when there is no such connection. Never allocates, so audio-thread readers
            may use it. */
        const Connection* findConnection (std::string_view sourceID,
                                          std::string_view targetID) const noexcept;

      private:
        friend class ModMatrix;

        double sampleRate = defaultSampleRate;
        ConnectionMap connections;
        std::shared_ptr<const SourceValueMap> sourceValues;
        std::shared_ptr<const TargetValueMap> targetValues;
        SerializedMatrix serialized;
        Snapshot* nextRetired = nullptr;

        void serialize();
    };

    /** Connections built on the message thread, ready for swapIn. */
    using PreparedMatrix = std::unique_ptr<Snapshot>;

    /** Shows the newest snapshot for as long as it lives, on any thread. It never blocks or
        allocates; keep it short (a block at most), since a replaced snapshot is freed only
        after every scope that could see it has ended. */
    class ReadScope
    {
      public:
        explicit ReadScope (const ModMatrix& matrix) noexcept;
        ~ReadScope();

        const Snapshot& operator*() const noexcept { return *snapshot; }
        const Snapshot* operator->() const noexcept { return snapshot; }

      private:
        const ModMatrix& matrix;
        int counter;
        const Snapshot* snapshot;

        JUCE_DECLARE_NON_COPYABLE (ReadScope)
    };

    class Listener
    {
      public:
        /** The connections changed. Called on the thread that changed them. */
        virtual void OnMatrixUpdated() {}
        virtual void OnRecentVoiceUpdated (size_t voice) { juce::ignoreUnused (voice); }

      protected:
        ~Listener() = default;
    };

    ModMatrix();
    ~ModMatrix();

    /** Message thread: adds a target (name defaults to the id). An id already registered
        keeps its entry. */
    void registerTarget (const std::string& id, const std::string& name);

    /** Message thread, while the processor registers its parameters: makes the parameter a
        target under its modTarget id and name, and has it read its modulation here. */
    void registerParameter (Parameter& parameter);

    /** Message thread: adds a source (name defaults to the id). The product registers none;
        tests and later sources use this. */
    void registerSource (const std::string& id, const std::string& name, bool bipolar = false,
                         int type = 0);

    /** Message thread: adds or updates the connection between a registered source and a
        registered target, then tells the listeners. An unregistered end changes nothing and
        tells nobody. An existing connection is updated in place: its followers keep their
        running state and the connection's sample rate. */
    void setConnection (const std::string& sourceID, const std::string& targetID, float depth,
                        float attackMS, float releaseMS, bool bipolar);

    /** Message thread: removes the connection if there is one; tells the listeners in every
        case. */
    void removeConnection (const std::string& sourceID, const std::string& targetID);

    /** Any thread: the connections' settings. Allocates. */
    SerializedMatrix getSerializedMatrix() const;

    /** Message thread: replaces every connection with the matrix's entries, unchecked; of
        two entries with one key the first stays. Tells nobody. */
    void loadSerializedMatrix (const SerializedMatrix& matrix);

    /** Message thread: the connections of matrix, built as loadSerializedMatrix would, for
        swapIn on the audio thread. */
    PreparedMatrix prepare (const SerializedMatrix& matrix) const;

    /** Any thread, never allocates, blocks or frees: makes prepared connections current, as
        loadSerializedMatrix would, keeping the registered sources and targets. Followers
        prepared for another rate are re-prepared for the matrix's rate. Tells nobody. */
    void swapIn (PreparedMatrix prepared) noexcept;

    /** Message thread: the new rate for the matrix and every follower. */
    void setSampleRate (double newSampleRate);
    double getSampleRate() const noexcept;

    /** Any thread, never allocates: the target's global value plus its value for the recent
        voice; 0 when the target is not registered. */
    float getTargetModulation (const std::string& targetID) const noexcept override;

    size_t getRecentVoice() const noexcept { return recentVoice.load(); }

    /** Message thread: frees the replaced snapshots that no reader can see any more. Writes
        call it too. */
    void collectGarbage();

    /** Message thread: replaced snapshots not freed yet. */
    size_t getNumSnapshotsAwaitingFree() const;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

  private:
    struct Retired
    {
        std::unique_ptr<Snapshot> snapshot;
        std::array<bool, 2> seenWithoutReaders{};
    };

    std::atomic<size_t> recentVoice{0};
    ForwardListenerList<Listener> listeners;

    std::atomic<Snapshot*> current{nullptr};
    mutable std::atomic<unsigned> readEpoch{0};
    mutable std::array<std::atomic<int>, 2> readers{};
    std::atomic<Snapshot*> retiredByReaders{nullptr}; // pushed by swapIn, taken by writers

    mutable std::mutex writeLock;
    std::vector<Retired> retired; // under writeLock

    /** Under writeLock: publishes edit's result of the current snapshot, retrying when
        swapIn published meanwhile. edit returns null when nothing changes. */
    bool publish (const std::function<std::unique_ptr<Snapshot> (const Snapshot&)>& edit);
    void collectGarbageLocked();

    static std::unique_ptr<Snapshot> copyOf (const Snapshot& snapshot);
    static ConnectionMap buildConnections (const SerializedMatrix& matrix, double sampleRate);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMatrix)
};
} // namespace palvex
