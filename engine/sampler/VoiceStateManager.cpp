/*
 * Passes voice state between two threads without either waiting: the producer copies a
 * preallocated working snapshot into the queue, and the consumer drains the queue into its own
 * snapshot and builds a value tree from it. A counter and a pushed flag, touched only on the
 * producer's side, decide when the next snapshot is taken. A push resets the counter and sets the
 * flag, which stays set until clearSnapshotPushed.
 */
#include "engine/sampler/VoiceStateManager.h"

namespace sampler2
{
VoiceStateManager::VoiceStateManager (int interval)
    : working (std::make_unique<VoiceStateSnapshot>()),
      latest (std::make_unique<VoiceStateSnapshot>()), snapshotInterval (interval)
{
}

VoiceStateManager::~VoiceStateManager() = default;

bool VoiceStateManager::isSnapshotDue() noexcept
{
    if (snapshotInterval <= 0)
        return false;

    // Compared as it was before this sub-block: the first snapshot comes at interval + 1.
    if (snapshotCounter++ < snapshotInterval)
        return false;

    // The counter keeps running while the flag blocks, so if the flag is cleared after the
    // interval has passed, the next call is due at once.
    return ! snapshotPushed;
}

void VoiceStateManager::pushWorkingSnapshot() noexcept
{
    // A snapshot dropped by a full queue still counts as taken: the next one waits for a whole
    // interval and a cleared flag.
    queue.try_enqueue (*working);
    snapshotCounter = 0;
    snapshotPushed = true;
}

namespace
{
choc::value::Value playerValue (const VoiceStateSnapshot::Player& player)
{
    auto ranges = choc::value::createEmptyArray();
    for (const auto& range : player.ranges)
        ranges.addArrayElement (
            choc::value::createObject ("RangeState", "min", range.min, "max", range.max));

    return choc::value::createObject ("PlayerState", "soundID", player.soundID, "sourcePos",
                                      player.sourcePos, "envelope", player.envelope, "velocity",
                                      player.velocity, "playing", player.playing, "preparedRanges",
                                      ranges);
}
} // namespace

choc::value::Value VoiceStateManager::generateVoiceValue()
{
    // Each success overwrites the last, leaving the newest; with nothing queued, the previous
    // snapshot stays and is reported again.
    while (queue.try_dequeue (*latest))
    {
    }

    auto voices = choc::value::createEmptyArray();
    for (const auto& voice : latest->voices)
    {
        auto players = choc::value::createEmptyArray();
        for (const auto& player : voice.players)
            if (player.playing)
                players.addArrayElement (playerValue (player));

        if (players.size() == 0)
            continue;

        voices.addArrayElement (choc::value::createObject (
            "Note", "note", voice.note, "velocity", voice.velocity, "preSamplerVelocity",
            voice.preSamplerVelocity, "initialVelocity", voice.initialVelocity, "id", voice.id,
            "players", players));
    }

    return choc::value::createObject ("VoiceState", "maxVoices", latest->maxVoices, "voices",
                                      voices);
}
} // namespace sampler2
