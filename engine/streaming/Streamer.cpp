#include "engine/streaming/Streamer.h"

#include "engine/common/CacheLines.h"
#include "engine/sampler/Sampler.h"
#include "engine/loading/SoundData.h"

#include <algorithm>
#include <cmath>

namespace sampler2
{
namespace
{
int clampStreamJobSize (int frames) noexcept
{
    return std::clamp (frames, streaming::minStreamJobSize, streaming::maxStreamJobSize);
}
} // namespace

Streamer::Streamer (Sampler& owner)
    : worker (&owner.streamJobWorker), mappingManager (owner.mappingManager),
      streamJobSize (clampStreamJobSize (owner.streamJobSize.load())),
      returnedSnapshots (streaming::maxSnapshots + 1),
      soundPointQueue (streaming::soundQueueCapacity)
{
    visitedRanges.reserve (16);
    snapshots.reserve (streaming::maxSnapshots);
    spareSnapshots.reserve (streaming::maxSnapshots);
    worker->addStreamer (this);
}

Streamer::~Streamer() { worker->removeStreamer (this); }

void Streamer::setStreamJobSize (int frames) noexcept
{
    streamJobSize.store (clampStreamJobSize (frames));
}

int Streamer::getWindowFrames() const noexcept
{
    const auto ahead = (juce::int64)readAhead.load (std::memory_order_relaxed);
    return (int)std::max<juce::int64> (
        streamJobSize.load(),
        std::min<juce::int64> (streaming::readAheadBlocks * ahead, streaming::maxWindowFrames));
}

//==============================================================================
// The player's side

void Streamer::startSound (const SoundPoint& point, double startPosition)
{
    // The position goes first, so a run that takes the sound already sees where it starts.
    position.store (startPosition);
    inLoop.store (false);

    if (playerRanges != nullptr)
        handBack (std::exchange (playerRanges, nullptr));
    cache = {};
    playerPreload = point.soundData != nullptr ? point.soundData->getPreload() : nullptr;
    preloadSpan = {};
    if (playerPreload != nullptr)
        preloadSpan = {&playerPreload->buffer, playerPreload->range.getStart(),
                       playerPreload->range.getEnd()};

    ++generation;
    pushQueuedSound ({point, generation});
    hasWork.store (true);

    // Synchronous, a first block that reads past the preload must find those frames streamed.
    const auto ahead = readAhead.load (std::memory_order_relaxed);
    const auto start = (int)startPosition;
    const auto reach = point.soundInfo->reverse ? std::max (0, start - ahead) : start + ahead;
    const auto preloadHoldsFirstBlock =
        preloadSpan.contains (start) && preloadSpan.contains (reach);
    if (! realtime.load() &&
        (samplesSinceRun > streamJobSize.load() / 4 || ! preloadHoldsFirstBlock))
    {
        samplesSinceRun = 0;
        process();
        takeSnapshot();
    }
}

void Streamer::advance (int numSamples, double newPosition, double ratio, bool isInLoop)
{
    // Release, not sequentially consistent: the streaming side only needs to see each value,
    // and a plain store does not wait for the line to come back from the streaming side.
    position.store (newPosition, std::memory_order_release);
    inLoop.store (isInLoop, std::memory_order_release);

    flushUnsentSound();

    if (! realtime.load())
    {
        // Counted in source frames, at least one per output sample: a sound played fast must
        // not outrun the window between synchronous runs.
        samplesSinceRun += (int)std::ceil (numSamples * std::max (1.0, std::abs (ratio)));
        if (samplesSinceRun > streamJobSize.load() / 4)
        {
            samplesSinceRun = 0;
            process();
        }
    }
    takeSnapshot();
}

void Streamer::reset()
{
    if (playerRanges != nullptr)
        handBack (std::exchange (playerRanges, nullptr));
    cache = {};
    preloadSpan = {};
    playerPreload = nullptr; // the sound data keeps it: dropping it here frees nothing
    hasWork.store (false);
    flushUnsentSound();

    ++generation;
    clearGeneration.store (generation);

    // Synchronous: the player's thread is the streaming side, so let go at once.
    if (! realtime.load())
        process();
}

Streamer::BufferSpan Streamer::getBufferForPos (int frame) noexcept
{
    if (preloadSpan.contains (frame))
        return preloadSpan;

    if (cache.contains (frame))
        return cache;

    if (playerRanges == nullptr)
        return {};
    const auto* range = playerRanges->findRange (frame);
    if (range == nullptr || ! range->contains (frame) || ! range->loaded.load())
        return {};
    cache = {range->buffer.get(), range->start, range->end};
    return cache;
}

void Streamer::prefetchPlayerSide() const noexcept
{
    // The player's side reads the handed-over snapshot and the line from position on.
    cacheLines::prefetch (&newestSnapshot, sizeof (newestSnapshot));
    cacheLines::prefetch (&position, &preloadSpan + 1);
}

void Streamer::prefetchLookups() const noexcept
{
    // A buffer's first lines hold its channel pointers.
    const auto frame = (int)position.load (std::memory_order_relaxed);
    const auto& span = preloadSpan.contains (frame) ? preloadSpan : cache;
    if (span.buffer != nullptr)
        cacheLines::prefetch (span.buffer, 2 * cacheLines::lineSize);
}

void Streamer::setRealtime (bool isRealtime)
{
    realtime.store (isRealtime);
    samplesSinceRun = streamJobSize.load();

    // A player that went idle just before the switch would otherwise keep its sound until it
    // plays again: the worker no longer runs this streamer.
    if (! isRealtime && needsRun() && ! hasWork.load())
        process();
}

void Streamer::pushQueuedSound (QueuedSound sound) noexcept
{
    // The queue is sized beforehand; a start it cannot take waits for the next advance. Only
    // the newest start matters, so an older one still waiting is replaced.
    flushUnsentSound();
    if (! unsentSound.has_value() && soundPointQueue.try_enqueue (std::move (sound)))
        return;
    // The replaced start may hold the last reference to its sound: the timer frees it.
    if (unsentSound.has_value())
        mappingManager.retire ({std::move (unsentSound->point), {}, {}});
    unsentSound = std::move (sound);
    soundUnsent = true;
}

void Streamer::flushUnsentSound() noexcept
{
    // The flag, on the line the block reads anyway, spares a look at the start itself.
    if (soundUnsent && soundPointQueue.try_enqueue (std::move (*unsentSound)))
    {
        unsentSound.reset();
        soundUnsent = false;
    }
}

void Streamer::handBack (RangeSnapshot* snapshot) noexcept
{
    // Never fails: no more snapshots exist than the queue holds.
    [[maybe_unused]] const auto handedBack = returnedSnapshots.try_enqueue (snapshot);
    jassert (handedBack);
}

void Streamer::takeSnapshot() noexcept
{
    // Looked at before it is taken: an exchange would claim the line every block, though a
    // new snapshot comes only now and then.
    if (newestSnapshot.load (std::memory_order_acquire) == nullptr)
        return;
    auto* snapshot = newestSnapshot.exchange (nullptr);
    if (snapshot == nullptr)
        return;
    if (snapshot->generation != generation)
    {
        handBack (snapshot); // made for a sound this player has moved on from
        return;
    }
    if (playerRanges != nullptr)
        handBack (playerRanges);
    playerRanges = snapshot;
    cache = {};
}

//==============================================================================
// The streaming side

void Streamer::process()
{
    const std::scoped_lock lock (processMutex);
    processLocked();
}

void Streamer::runOnWorker()
{
    if (! realtime.load() || ! needsRun())
        return;
    const std::scoped_lock lock (processMutex);
    // Checked again under the lock: once the player's thread has streamed synchronously, the
    // worker runs no step for this streamer until it is real-time again.
    if (realtime.load())
        processLocked();
}

bool Streamer::needsRun() const noexcept
{
    return hasWork.load() || streaming.load() || snapshotOwed.load() ||
           clearGeneration.load() != handledClearGeneration.load();
}

void Streamer::processLocked()
{
    collectReturnedSnapshots();
    takeClearRequest();
    const auto newSound = takeQueuedSounds();

    if (! currentSoundPoint.has_value() || currentSoundPoint->soundData == nullptr)
        return;

    const auto p = position.load();
    const auto gate = (double)((float)getWindowFrames() * 0.25f);
    if (! newSound && gate > std::abs (lastRunPosition - p))
    {
        if (snapshotOwed.load())
            publishSnapshot();
        return;
    }
    lastRunPosition = p;
    stream();
}

void Streamer::collectReturnedSnapshots()
{
    RangeSnapshot* snapshot = nullptr;
    while (returnedSnapshots.try_dequeue (snapshot))
        recycleSnapshot (snapshot);
}

void Streamer::takeClearRequest()
{
    const auto requested = clearGeneration.load();
    if (requested == handledClearGeneration.load())
        return;
    handledClearGeneration.store (requested);

    // A sound started after the reset is newer than the request and stays.
    if (! currentSoundPoint.has_value() || currentGeneration > requested)
        return;

    currentSoundPoint.reset();
    streaming.store (false);
    dropBlocks();
}

void Streamer::dropBlocks()
{
    ranges.clear();
    if (auto* waiting = newestSnapshot.exchange (nullptr))
        recycleSnapshot (waiting);
    snapshotOwed.store (false);
    cleanUp();
}

bool Streamer::takeQueuedSounds()
{
    auto taken = false;
    QueuedSound sound;
    while (soundPointQueue.try_dequeue (sound))
    {
        if (sound.generation < handledClearGeneration.load())
            continue; // started before a reset that has been taken

        // Blocks of the same sound data hold the same frames and are kept; any other sound
        // starts from nothing.
        if (currentSoundPoint.has_value() && currentSoundPoint->soundData != sound.point.soundData)
            dropBlocks();
        currentSoundPoint = std::move (sound.point);
        currentGeneration = sound.generation;
        taken = true;
    }
    if (taken)
        streaming.store (true);
    return taken;
}

void Streamer::stream()
{
    auto& data = *currentSoundPoint->soundData;
    const auto& info = *currentSoundPoint->soundInfo;
    const auto window = getWindowFrames();
    const auto p = position.load();
    const auto reverse = info.reverse;

    keepPreloadPlaceholder (data);

    auto start = reverse ? (int)(p - window) : (int)p;
    auto end = reverse ? (int)p + 1 : (int)(p + window) + 1;
    start = std::max (start, info.sourceStartSample);
    end = std::max (end, start);
    end = std::min (end, info.sourceEndSample);
    start = std::min (start, end);
    visitedRanges.clear();

    const auto loop = info.loopMode == 1;
    const auto ls = info.loopStartSample;
    const auto le = info.loopEndSample;
    const auto xf = info.loopCrossfadeSamples;
    const auto xs = le - xf;
    const auto wrap = le - (ls + xf);
    auto walkInLoop = inLoop.load();

    const auto insideBody = [&] (int q)
    { return reverse ? (ls <= q && q < le - xf) : (ls + xf < q && q < le); };

    const auto moveOne = [&] (int q)
    {
        if (reverse)
        {
            if (loop && ls <= q && ls + xf <= q && q < le - xf)
                return q - 1 < ls + xf ? q - 1 + wrap : q - 1;
            return q - 1;
        }
        if (loop && ls + xf < q && q < le)
            return q + 1 >= le ? q + 1 - wrap : q + 1;
        return q + 1;
    };

    if (end > start)
    {
        auto q = reverse ? end - 1 : start;
        const PreparedRange* block = nullptr;
        const PreparedRange* blendBlock = nullptr;
        for (auto covered = 0; covered < end - start;)
        {
            if (block == nullptr || ! block->contains (q))
            {
                block = getOrLoadBlockForSample (q);
                visitedRanges.insert (block);
            }
            auto step = reverse ? q - block->start : block->end - q;

            if (loop && walkInLoop)
            {
                step = std::min (step, reverse ? q - (ls + xf) : xs - q);
                if (xs <= q && q < std::max (le, xs))
                {
                    const auto blended = q - xs + ls;
                    if (blendBlock == nullptr || ! blendBlock->contains (blended))
                    {
                        blendBlock = getOrLoadBlockForSample (blended);
                        visitedRanges.insert (blendBlock);
                    }
                    step = std::min (step, reverse ? blended - blendBlock->start
                                                   : blendBlock->end - blended);
                }
            }
            if (step < 2)
                step = 1;

            for (auto i = 0; i < step; ++i)
                q = moveOne (q);
            covered += step;
            walkInLoop = walkInLoop || (loop && insideBody (q));
        }
    }

    // The player's next read also takes a few frames behind the position (before it going
    // forward, after it in reverse); the blocks holding them stay.
    const auto behind =
        reverse ? streaming::framesAfterPositionInReverse : streaming::framesBeforePosition;
    for (auto k = 1; k <= behind; ++k)
    {
        auto frame = reverse ? (int)p + k : (int)p - k;
        if (! reverse && loop && inLoop.load() && frame < ls + xf)
            frame += wrap; // just past the wrap, the player reads before the loop end
        if (const auto* held = findBlock (frame))
            visitedRanges.insert (held);
    }

    const auto preload = data.getPreloadRange();
    for (auto it = ranges.begin(); it != ranges.end();)
    {
        const auto isPlaceholder = ! preload.isEmpty() && it->first == preload.getStart();
        if (! isPlaceholder && ! visitedRanges.contains (it->second.get()))
            it = ranges.erase (it);
        else
            ++it;
    }

    publishSnapshot();

    if (++runsSinceCleanup >= streaming::cleanupInterval)
        cleanUp();
}

void Streamer::keepPreloadPlaceholder (const SoundData& data)
{
    const auto preload = data.getPreloadRange();
    auto existing = ranges.find (preload.getStart());
    if (existing != ranges.end() && (existing->second->start != preload.getStart() ||
                                     existing->second->end != preload.getEnd()))
    {
        ranges.erase (existing);
        existing = ranges.end();
    }
    // The placeholder is never read: the player takes those frames from the preload. It holds
    // no audio; it only makes the blocks next to it stop at its edges.
    if (existing == ranges.end() && ! preload.isEmpty())
    {
        auto placeholder = std::make_shared<PreparedRange>();
        placeholder->start = preload.getStart();
        placeholder->end = preload.getEnd();
        placeholder->buffer = std::make_shared<juce::AudioBuffer<float>>();
        createdRanges.push_back (placeholder);
        ranges.emplace (placeholder->start, std::move (placeholder));
    }
}

const PreparedRange* Streamer::findBlock (int frame) const
{
    const auto next = ranges.upper_bound (frame);
    if (next == ranges.begin())
        return nullptr;
    const auto& found = std::prev (next)->second;
    return frame < found->end ? found.get() : nullptr;
}

const PreparedRange* Streamer::getOrLoadBlockForSample (int x)
{
    if (const auto* found = findBlock (x))
        return found;

    const auto next = ranges.upper_bound (x);

    const auto& info = *currentSoundPoint->soundInfo;
    const auto blockSize = streamJobSize.load();
    int start = 0;
    int end = 0;
    if (! info.reverse)
    {
        start = x - streaming::framesBeforePosition;
        const auto limit =
            next != ranges.end() ? std::min (x + blockSize, next->first) : x + blockSize;
        end = std::max (start, limit + 1);
    }
    else
    {
        start = next != ranges.begin() ? std::max (x - blockSize, std::prev (next)->second->end)
                                       : x - blockSize;
        end = std::max (start, x + streaming::framesAfterPositionInReverse);
    }
    end = std::min (end, info.sourceEndSample);
    start = std::min (start, end);
    start = std::max (start, info.sourceStartSample);
    end = std::max (end, start);

    auto& data = *currentSoundPoint->soundData;
    auto range = insertNewRange (data, start, end - start);
    auto& buffer = *range->buffer;
    // Cleared first: a read that fails leaves silence, never stale memory marked as loaded.
    buffer.clear();
    if (const auto reader = data.getReader();
        reader != nullptr && buffer.getNumChannels() > 0 && end > start)
        reader->read (buffer, 0, end - start, start);
    range->loaded.store (true);
    return range.get();
}

std::shared_ptr<PreparedRange> Streamer::insertNewRange (SoundData& data, int start, int length)
{
    auto range = std::make_shared<PreparedRange>();
    range->start = start;
    range->end = std::max (start, start + length);
    range->buffer = std::make_shared<juce::AudioBuffer<float>> (
        std::max (0, data.numChannels.load()), std::max (0, length));
    createdRanges.push_back (range);
    ranges.emplace (start, range); // an entry already under start stays
    return range;
}

void Streamer::publishSnapshot()
{
    RangeSnapshot* snapshot = nullptr;
    if (! spareSnapshots.empty())
    {
        snapshot = spareSnapshots.back();
        spareSnapshots.pop_back();
    }
    else if (snapshots.size() < (size_t)streaming::maxSnapshots)
    {
        snapshot = snapshots.emplace_back (std::make_unique<RangeSnapshot>()).get();
    }
    else
    {
        snapshotOwed.store (true); // all lent out: the next run publishes
        return;
    }

    snapshot->generation = currentGeneration;
    snapshot->ranges.clear();
    for (const auto& entry : ranges)
        snapshot->ranges.push_back (entry.second);

    if (auto* untaken = newestSnapshot.exchange (snapshot))
        recycleSnapshot (untaken);
    snapshotOwed.store (false);
}

void Streamer::recycleSnapshot (RangeSnapshot* snapshot)
{
    snapshot->ranges.clear();
    spareSnapshots.push_back (snapshot);
}

void Streamer::cleanUp()
{
    runsSinceCleanup = 0;
    createdRanges.erase (std::remove_if (createdRanges.begin(), createdRanges.end(),
                                         [] (const auto& range) { return range.use_count() == 1; }),
                         createdRanges.end());
}
} // namespace sampler2
