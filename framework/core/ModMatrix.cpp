/*
 * Implements the modulation matrix as a current snapshot that is replaced as a whole.
 * Message-thread edits go through publish, which copies the snapshot, lets the edit change the
 * copy and exchanges the pointer; swapIn does the exchange without the lock for connections built
 * earlier by prepare. Replaced snapshots collect in the retired list, those from swapIn by way of
 * a lock-free stack, and collectGarbageLocked frees them once both reader counters have been seen
 * at zero. Connections and value tables are shared between snapshots, so an edit must build new
 * ones and leave the shared ones untouched.
 */
#include "framework/core/ModMatrix.h"
#include "framework/core/Parameter.h"

#include <algorithm>
#include <cmath>

namespace palvex
{
float ModMatrix::coefficientFor (float ms, double sampleRate) noexcept
{
    // A negative or endless time would make the follower grow without bound: no smoothing.
    if (! (ms > 0.0f) || ! std::isfinite (ms) || ! (sampleRate > 0.0))
        return 0.0f;

    // At 10 ms and 48000 Hz this is 480 samples, and 0.01 to the power 1/480 is about 0.9905.
    // After 480 steps towards a constant input, 1% of the starting distance is left.
    const float samples = ms * (float)sampleRate * 0.001f;
    return std::pow (0.01f, 1.0f / samples);
}

void ModMatrix::Follower::prepare (double newSampleRate, float newAttackMS,
                                   float newReleaseMS) noexcept
{
    sampleRate = newSampleRate;
    attackMS = newAttackMS;
    releaseMS = newReleaseMS;
    attackCoefficient = coefficientFor (attackMS, sampleRate);
    releaseCoefficient = coefficientFor (releaseMS, sampleRate);
}

float ModMatrix::Follower::process (float input) noexcept
{
    // The coefficient is the share of the old distance that is kept. With 0.99, a step from 0 to 1
    // gives 0.01, then 0.0199; with 0 the envelope lands on the input at once.
    const float coefficient = input > envelope ? attackCoefficient : releaseCoefficient;
    envelope = input + coefficient * (envelope - input);
    return envelope;
}

//==============================================================================
ModMatrix::Connection::Connection (double rate, float newDepth, float newAttackMS,
                                   float newReleaseMS, bool newBipolar) noexcept
    : sampleRate (rate), depth (newDepth), attackMS (newAttackMS), releaseMS (newReleaseMS),
      bipolar (newBipolar)
{
    prepareFollowers();
}

ModMatrix::Connection::Connection (const Connection& other) noexcept
    : Connection (other.sampleRate, other.depth, other.attackMS, other.releaseMS, other.bipolar)
{
}

ModMatrix::Connection& ModMatrix::Connection::operator= (const Connection& other) noexcept
{
    sampleRate = other.sampleRate;
    depth = other.depth;
    attackMS = other.attackMS;
    releaseMS = other.releaseMS;
    bipolar = other.bipolar;
    // Fresh followers put every envelope back to 0. This has to come before prepareFollowers,
    // which sets times and coefficients but leaves envelopes alone.
    globalFollower = {};
    voiceFollowers = {};
    prepareFollowers();
    return *this;
}

ModMatrix::Connection ModMatrix::Connection::withSettings (float newDepth, float newAttackMS,
                                                           float newReleaseMS,
                                                           bool newBipolar) const noexcept
{
    Connection updated (sampleRate, newDepth, newAttackMS, newReleaseMS, newBipolar);
    // Only the envelopes are carried over, because the constructor has already computed
    // coefficients for the new times. Without this, a value in the middle of its smoothing would
    // restart from 0.
    updated.copyRunningStateFrom (*this);
    return updated;
}

ModMatrix::Connection ModMatrix::Connection::withSampleRate (double newSampleRate) const noexcept
{
    Connection updated (*this);
    // The copy constructor starts every envelope at 0, so the running state is copied separately;
    // setSampleRate then changes the coefficients and keeps it.
    updated.copyRunningStateFrom (*this);
    updated.setSampleRate (newSampleRate);
    return updated;
}

void ModMatrix::Connection::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    globalFollower.prepare (newSampleRate, globalFollower.attackMS, globalFollower.releaseMS);
    for (auto& follower : voiceFollowers)
        follower.prepare (newSampleRate, follower.attackMS, follower.releaseMS);
}

void ModMatrix::Connection::prepareFollowers() noexcept
{
    globalFollower.prepare (sampleRate, attackMS, releaseMS);
    for (auto& follower : voiceFollowers)
        follower.prepare (sampleRate, attackMS, releaseMS);
}

void ModMatrix::Connection::copyRunningStateFrom (const Connection& other) noexcept
{
    globalFollower.envelope = other.globalFollower.envelope;
    for (size_t i = 0; i < voiceFollowers.size(); ++i)
        voiceFollowers[i].envelope = other.voiceFollowers[i].envelope;
}

//==============================================================================
const ModMatrix::Connection*
ModMatrix::Snapshot::findConnection (std::string_view sourceID,
                                     std::string_view targetID) const noexcept
{
    const auto found = connections.find (ConnectionKeyView (sourceID, targetID));
    // The snapshot's map shares ownership of the connection, so a caller must keep its ReadScope
    // open while it uses the pointer.
    return found != connections.end() ? found->second.get() : nullptr;
}

// Run this after changing connections and before publishing, because getSerializedMatrix copies
// the stored entries and does not walk the map. A change of sample rate needs no call: the entries
// hold no rate.
void ModMatrix::Snapshot::serialize()
{
    serialized.entries.clear();
    serialized.entries.reserve (connections.size());
    for (const auto& [key, connection] : connections)
        serialized.entries.push_back ({key.first, key.second, connection->depth,
                                       connection->attackMS, connection->releaseMS,
                                       connection->bipolar});
}

//==============================================================================
ModMatrix::ReadScope::ReadScope (const ModMatrix& m) noexcept
    : matrix (m), counter ((int)(m.readEpoch.load() & 1u))
{
    // Counted before the snapshot is loaded, so a writer that replaces it afterwards waits
    // for this scope to end before freeing it.
    matrix.readers[(size_t)counter].fetch_add (1);
    snapshot = matrix.current.load();
}

// Uses the counter chosen at construction, not the present epoch, which may have moved on since;
// otherwise the wrong counter would drop.
ModMatrix::ReadScope::~ReadScope() { matrix.readers[(size_t)counter].fetch_sub (1); }

//==============================================================================
ModMatrix::ModMatrix()
{
    // The tables start as empty maps, not null pointers, because the accessors and
    // getTargetModulation dereference them unchecked.
    auto initial = std::make_unique<Snapshot>();
    initial->sourceValues = std::make_shared<const SourceValueMap>();
    initial->targetValues = std::make_shared<const TargetValueMap>();
    current.store (initial.release());
}

ModMatrix::~ModMatrix()
{
    // Processing has stopped by now: no reader is left.
    std::lock_guard lock (writeLock);
    // The exchange reads nextRetired and moves s on before the old node is deleted.
    for (auto* s = retiredByReaders.exchange (nullptr); s != nullptr;)
        delete std::exchange (s, s->nextRetired);
    retired.clear();
    delete current.exchange (nullptr);
}

std::unique_ptr<ModMatrix::Snapshot> ModMatrix::copyOf (const Snapshot& snapshot)
{
    // Copies pointers to the connections and value tables, not their contents. nextRetired stays
    // null, as the copy is on no list.
    auto copy = std::make_unique<Snapshot>();
    copy->sampleRate = snapshot.sampleRate;
    copy->connections = snapshot.connections;
    copy->sourceValues = snapshot.sourceValues;
    copy->targetValues = snapshot.targetValues;
    copy->serialized = snapshot.serialized;
    return copy;
}

ModMatrix::ConnectionMap ModMatrix::buildConnections (const SerializedMatrix& matrix,
                                                      double sampleRate)
{
    ConnectionMap connections;
    for (const auto& entry : matrix.entries)
    {
        ConnectionKey key{entry.sourceID, entry.targetID};
        // Looking first avoids building a connection, with its 129 followers, for a duplicate key
        // that would be dropped.
        if (connections.find (key) == connections.end())
            connections.emplace (std::move (key), std::make_shared<const Connection> (
                                                      sampleRate, entry.depth, entry.attackMS,
                                                      entry.releaseMS, entry.bipolar));
    }
    return connections;
}

bool ModMatrix::publish (const std::function<std::unique_ptr<Snapshot> (const Snapshot&)>& edit)
{
    // Only writers free snapshots, and they hold writeLock, so cur stays valid here even when
    // swapIn replaces it meanwhile.
    Snapshot* cur = current.load();
    for (;;)
    {
        // May run more than once for a single publish, so an edit must work from the snapshot it
        // is given and keep nothing from an earlier run.
        auto next = edit (*cur);
        if (next == nullptr)
            return false;

        // Space is reserved while failure is still harmless: after the exchange, push_back must
        // not throw, or the new snapshot would be current while the old one had not been filed for
        // freeing.
        retired.reserve (retired.size() + 1);
        if (current.compare_exchange_strong (cur, next.get()))
        {
            // From here current owns the snapshot, so the unique_ptr must let go of it.
            next.release();
            retired.push_back ({std::unique_ptr<Snapshot> (cur), {}});
            collectGarbageLocked();
            return true;
        }
        // swapIn published meanwhile: cur now holds its snapshot, so edit that one.
    }
}

void ModMatrix::collectGarbageLocked()
{
    // Takes the whole stack in one exchange, so a swapIn running at the same time simply starts a
    // new one. The snapshots join retired with both flags unset, as nothing is known yet about
    // their readers.
    for (auto* s = retiredByReaders.exchange (nullptr); s != nullptr;)
    {
        auto* next = std::exchange (s->nextRetired, nullptr);
        retired.push_back ({std::unique_ptr<Snapshot> (s), {}});
        s = next;
    }

    if (retired.empty())
        return;

    // Every reader that could see a retired snapshot was counted before it was replaced, so
    // once each counter has been seen at zero since then, none is left. Switching the counter
    // new readers take lets the other one drain.
    for (int round = 0; round < 2; ++round)
    {
        // A flag stays set across calls, so the two counters need not be zero together. If a
        // reader holds counter 1 throughout, a snapshot ends the call with only flag 0 set and
        // waits for a later call that finds counter 1 at zero.
        for (size_t c = 0; c < readers.size(); ++c)
            if (readers[c].load() == 0)
                for (auto& r : retired)
                    r.seenWithoutReaders[c] = true;

        readEpoch.fetch_add (1);
    }

    // Erasing an entry deletes its snapshot. Connections and tables that a newer snapshot still
    // shares survive, since only one reference to them is dropped.
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [] (const Retired& r)
                                   { return r.seenWithoutReaders[0] && r.seenWithoutReaders[1]; }),
                   retired.end());
}

void ModMatrix::collectGarbage()
{
    std::lock_guard lock (writeLock);
    collectGarbageLocked();
}

size_t ModMatrix::getNumSnapshotsAwaitingFree() const
{
    std::lock_guard lock (writeLock);
    size_t count = retired.size();
    // The lock keeps writers from taking the stack during the walk. A swapIn may still push, but
    // only in front of the head loaded here, so the chain being walked does not change.
    for (auto* s = retiredByReaders.load(); s != nullptr; s = s->nextRetired)
        ++count;
    return count;
}

//==============================================================================
void ModMatrix::registerTarget (const std::string& id, const std::string& name)
{
    std::lock_guard lock (writeLock);
    publish (
        [&] (const Snapshot& cur) -> std::unique_ptr<Snapshot>
        {
            if (cur.targetValues->count (id) != 0)
                return nullptr;

            // The published table is shared with older snapshots and must not change, so one new
            // entry means copying the whole map.
            auto targets = std::make_shared<TargetValueMap> (*cur.targetValues);
            targets->emplace (id, TargetValue{name.empty() ? id : name, 0.0f, {}, {}});
            auto next = copyOf (cur);
            next->targetValues = std::move (targets);
            return next;
        });
}

void ModMatrix::registerParameter (Parameter& parameter)
{
    // The target is published before the parameter is given the matrix, so its id can already be
    // found by then.
    registerTarget (parameter.modTarget.id, parameter.modTarget.name);
    parameter.modTarget.matrix = this;
    parameter.setModMatrix (this);
}

void ModMatrix::registerSource (const std::string& id, const std::string& name, bool bipolar,
                                int type)
{
    std::lock_guard lock (writeLock);
    publish (
        [&] (const Snapshot& cur) -> std::unique_ptr<Snapshot>
        {
            if (cur.sourceValues->count (id) != 0)
                return nullptr;

            auto sources = std::make_shared<SourceValueMap> (*cur.sourceValues);
            sources->emplace (id,
                              SourceValue{name.empty() ? id : name, 0.0f, {}, {}, bipolar, type});
            auto next = copyOf (cur);
            next->sourceValues = std::move (sources);
            return next;
        });
}

void ModMatrix::setConnection (const std::string& sourceID, const std::string& targetID,
                               float depth, float attackMS, float releaseMS, bool bipolar)
{
    bool changed = false;
    {
        std::lock_guard lock (writeLock);
        changed = publish (
            [&] (const Snapshot& cur) -> std::unique_ptr<Snapshot>
            {
                if (cur.sourceValues->count (sourceID) == 0 ||
                    cur.targetValues->count (targetID) == 0)
                    return nullptr;

                auto next = copyOf (cur);
                // For a new key, operator[] inserts a null pointer, which is how the next test
                // tells a new connection from an existing one. The map belongs to the unpublished
                // copy, so readers see neither the insertion nor the null.
                auto& slot = next->connections[{sourceID, targetID}];
                // The slot gets a new object because older snapshots still point to the old one.
                // withSettings carries the envelopes across as they are at this moment.
                if (slot != nullptr)
                    slot = std::make_shared<const Connection> (
                        slot->withSettings (depth, attackMS, releaseMS, bipolar));
                else
                    slot = std::make_shared<const Connection> (cur.sampleRate, depth, attackMS,
                                                               releaseMS, bipolar);
                next->serialize();
                return next;
            });
    }

    // Called after the lock is released: std::mutex is not recursive, so a listener that edits the
    // matrix from its callback would otherwise deadlock.
    if (changed)
        listeners.call ([] (Listener& l) { l.OnMatrixUpdated(); });
}

void ModMatrix::removeConnection (const std::string& sourceID, const std::string& targetID)
{
    {
        std::lock_guard lock (writeLock);
        publish (
            [&] (const Snapshot& cur) -> std::unique_ptr<Snapshot>
            {
                if (cur.findConnection (sourceID, targetID) == nullptr)
                    return nullptr;

                auto next = copyOf (cur);
                next->connections.erase ({sourceID, targetID});
                next->serialize();
                return next;
            });
    }

    listeners.call ([] (Listener& l) { l.OnMatrixUpdated(); });
}

SerializedMatrix ModMatrix::getSerializedMatrix() const
{
    ReadScope scope (*this);
    // The copy is complete before the scope ends, so the result does not depend on the snapshot
    // staying alive.
    return scope->serialized;
}

void ModMatrix::loadSerializedMatrix (const SerializedMatrix& matrix)
{
    std::lock_guard lock (writeLock);
    publish (
        [&] (const Snapshot& cur)
        {
            // Connections are built anew even for keys that already exist, so all envelopes start
            // from 0, unlike in setConnection.
            auto next = copyOf (cur);
            next->connections = buildConnections (matrix, cur.sampleRate);
            next->serialize();
            return next;
        });
}

ModMatrix::PreparedMatrix ModMatrix::prepare (const SerializedMatrix& matrix) const
{
    // The value tables stay null here, so the result cannot serve readers until swapIn fills them
    // in. No write lock is held, so the rate may change before the swap; swapIn compares the rates
    // for that reason.
    auto prepared = std::make_unique<Snapshot>();
    prepared->sampleRate = getSampleRate();
    prepared->connections = buildConnections (matrix, prepared->sampleRate);
    prepared->serialize();
    return prepared;
}

void ModMatrix::swapIn (PreparedMatrix prepared) noexcept
{
    if (prepared == nullptr)
        return;

    // Any snapshot loaded inside this scope stays alive until it ends, so its tables can be
    // shared without ever dropping the last reference here.
    ReadScope scope (*this);
    Snapshot* next = prepared.release();
    Snapshot* cur = current.load();
    for (;;)
    {
        // Repeated on each pass, because a failed exchange loads a newer snapshot into cur.
        // Keeping the tables from the first pass would lose a source or target registered in
        // between.
        next->sourceValues = cur->sourceValues;
        next->targetValues = cur->targetValues;

        // Recomputes coefficients in place, without allocating, and is skipped when the rates
        // already match.
        if (next->sampleRate != cur->sampleRate)
        {
            // Built by prepare and owned by next alone until it is published.
            for (auto& entry : next->connections)
                const_cast<Connection&> (*entry.second).setSampleRate (cur->sampleRate);
            next->sampleRate = cur->sampleRate;
        }

        if (current.compare_exchange_strong (cur, next))
            break;
    }

    // The message thread frees it: hand it over on a lock-free stack.
    cur->nextRetired = retiredByReaders.load();
    // A failed exchange writes the present head into cur->nextRetired, so the link is already
    // right for the next try and the body stays empty.
    while (! retiredByReaders.compare_exchange_weak (cur->nextRetired, cur))
    {
    }
}

void ModMatrix::setSampleRate (double newSampleRate)
{
    std::lock_guard lock (writeLock);
    publish (
        [&] (const Snapshot& cur)
        {
            auto next = copyOf (cur);
            next->sampleRate = newSampleRate;
            // Each connection is replaced, not modified, since the previous snapshot shares it and
            // readers may be using it. Envelopes carry over, so smoothing continues at the new
            // rate.
            for (auto& entry : next->connections)
                entry.second = std::make_shared<const Connection> (
                    entry.second->withSampleRate (newSampleRate));
            return next;
        });
}

double ModMatrix::getSampleRate() const noexcept
{
    ReadScope scope (*this);
    return scope->sampleRate;
}

float ModMatrix::getTargetModulation (const std::string& targetID) const noexcept
{
    ReadScope scope (*this);
    const auto& targets = *scope->targetValues;
    auto found = targets.find (targetID);
    if (found == targets.end())
        return 0.0f;

    // Clamped to the last slot, so an index of 200 would read voice 127 and not run past the
    // array.
    const auto voice = std::min (recentVoice.load(), (size_t)numVoices - 1);
    return found->second.globalValue + found->second.voiceValues[voice];
}
} // namespace palvex
