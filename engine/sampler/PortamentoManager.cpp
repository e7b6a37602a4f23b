/*
 * Turns key presses and releases into a settled set of held notes, and from that set works out the
 * pitch where a new note's glide begins. The key callbacks only queue jobs stamped with the
 * running sample position; advance moves that position and, once the keys have been quiet long
 * enough, works through the queue into settledNotes. getGlideStartPitch reads the result through
 * getReferencePitch, so a key pressed a moment ago does not yet count as a place to glide from.
 */
#include "engine/sampler/PortamentoManager.h"

#include <algorithm>
#include <cmath>

namespace sampler2
{
namespace
{
constexpr double settleSeconds = 0.12;
constexpr float maxGlideSemitones = 36.0f;
constexpr float maxGlideDownSemitones = 24.0f;
constexpr float maxGlideUpSemitones = 16.0f;
constexpr float glideDownSemitonesPerSecond = 150.0f;
constexpr float glideUpSemitonesPerSecond = 80.0f;
} // namespace

void PortamentoManager::NoteSet::insert (int note) noexcept
{
    // Refusing a note already present keeps each note in the list at most once, so count cannot
    // outgrow the array.
    if (! isNote (note) || present[(size_t)note])
        return;
    present[(size_t)note] = true;
    notes[(size_t)count++] = note;
}

void PortamentoManager::NoteSet::erase (int note) noexcept
{
    if (! contains (note))
        return;
    present[(size_t)note] = false;
    const auto last = notes.begin() + count;
    // Closes the gap by moving the later notes one place left, so the order of adding survives:
    // erasing 64 from 60, 64, 67 leaves 60, 67.
    std::copy (std::find (notes.begin(), last, note) + 1, last,
               std::find (notes.begin(), last, note));
    --count;
}

PortamentoManager::PortamentoManager() { keyboardState.addListener (this); }

PortamentoManager::~PortamentoManager() { keyboardState.removeListener (this); }

void PortamentoManager::setSampleRate (double sampleRate) noexcept
{
    settleWindow = (int)(sampleRate * settleSeconds);
}

void PortamentoManager::onNoteOn (int note, palvex::KeyboardState::NoteState)
{
    queueJob ({false, note, samplePosition, 1});
}

void PortamentoManager::onNoteOff (int note, palvex::KeyboardState::NoteState)
{
    queueJob ({true, note, samplePosition, 0});
}

void PortamentoManager::queueJob (AddRemoveNoteJob job) noexcept
{
    // With a full ring the oldest job is applied at once, whatever its passes say, which frees the
    // slot written below.
    if (numJobs == maxPendingJobs)
        apply (takeJob());

    jobs[(size_t)((firstJob + numJobs) % maxPendingJobs)] = job;
    ++numJobs;
    lastKeyChange = samplePosition;
    jobsSettled = false;
}

PortamentoManager::AddRemoveNoteJob PortamentoManager::takeJob() noexcept
{
    const auto job = jobs[(size_t)firstJob];
    firstJob = (firstJob + 1) % maxPendingJobs;
    --numJobs;
    return job;
}

void PortamentoManager::apply (const AddRemoveNoteJob& job) noexcept
{
    if (job.remove)
        settledNotes.erase (job.note);
    else
        settledNotes.insert (job.note);
}

void PortamentoManager::advance (int numSamples) noexcept
{
    samplePosition += (std::uint64_t)std::max (numSamples, 0);
    // The comparison is strict: at 48 kHz the window is 5760 samples, so jobs are taken at the
    // first call that ends more than 5760 samples after the last key event.
    if (jobsSettled || samplePosition <= lastKeyChange + (std::uint64_t)std::max (settleWindow, 0))
        return;

    // Each job queued now is taken once; a release goes back to wait for one more settling.
    for (int remaining = numJobs; remaining > 0; --remaining)
    {
        auto job = takeJob();
        if (job.passes <= 0)
        {
            ++job.passes;
            jobs[(size_t)((firstJob + numJobs) % maxPendingJobs)] = job;
            ++numJobs;
        }
        else
        {
            apply (job);
        }
    }
    // A release put back above stays queued until another key event clears this flag and a further
    // window passes.
    jobsSettled = true;
}

float PortamentoManager::getReferencePitch (float note) const noexcept
{
    if (settledNotes.empty())
        return note;

    switch (portamentoMode.load())
    {
    case 1:
        return -1.0f;
    case 3:
        return fixedOffset + note;
    case 2:
    {
        auto nearest = -1.0f;
        auto nearestDistance = 0.0f;
        for (const auto settled : settledNotes)
        {
            const auto distance = std::abs ((float)settled - note);
            // A negative nearest means none was taken yet. The strict comparison keeps the earlier
            // note on a tie: for 60 with 58 and then 62 held, 58 stays.
            if (nearest < 0.0f || distance < nearestDistance)
            {
                nearest = (float)settled;
                nearestDistance = distance;
            }
        }
        return nearest;
    }
    default:
        return note;
    }
}

float PortamentoManager::getGlideStartPitch (int note, double retune,
                                             float glideTime) const noexcept
{
    const auto n = (float)note;
    const auto target = retune + (double)n;
    const auto reference = getReferencePitch (n);
    const auto down =
        (double)std::min (glideTime * glideDownSemitonesPerSecond, maxGlideDownSemitones);
    const auto up = (double)std::min (glideTime * glideUpSemitonesPerSecond, maxGlideUpSemitones);

    // Only the interval from note to reference is carried over to the retuned target. For note 60,
    // no retune and a glide time of 0.1, the start may lie 15 below or 8 above: a reference of 72
    // gives 68, and mode 1's -1 gives 45.
    auto start = target + (double)(reference - n);
    start = std::min (start, target + up);
    start = std::max (start, target - down);
    start =
        std::clamp (start, target - (double)maxGlideSemitones, target + (double)maxGlideSemitones);
    return (float)start;
}
} // namespace sampler2
