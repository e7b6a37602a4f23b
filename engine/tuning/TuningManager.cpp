#include "engine/tuning/TuningManager.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace sampler2
{
namespace
{
// Truncates toward zero as a cast would, without the undefined cast of NaN or huge values.
int wholeNote (double note) noexcept
{
    if (std::isnan (note))
        return 0;
    return static_cast<int> (std::clamp (note, -1.0e6, 1.0e6));
}
} // namespace

TuningManager::TuningManager (const mts::MtsLibrary& mtsLibrary)
    : currentTuning (new SerializableTuning()),
      mtsClient (std::make_unique<mts::MtsClient> (mtsLibrary))
{
    startTimer (timerIntervalMs);
}

TuningManager::~TuningManager()
{
    stopTimer();
    mtsClient.reset();

    freeRetiredTunings();
    delete pendingTuning.exchange (nullptr);
    delete pendingReset.exchange (nullptr);
    delete currentTuning.exchange (nullptr);
}

double TuningManager::retuningInSemitones (double note, int channel) const noexcept
{
    switch (mode.load())
    {
    case tuningModes::equalTemperament:
        return detune.load();

    case tuningModes::mtsEsp:
        // The client's per-channel tables count channels from 0.
        return detune.load() + mtsClient->getRetuningInSemitones (wholeNote (note), channel - 1);

    case tuningModes::scala:
        return detune.load() +
               currentTuning.load()->tuning.getSemitonesFromEqual (wholeNote (note));

    default:
        return 0.0;
    }
}

void TuningManager::installPendingTuning() noexcept
{
    if (installFromSlot (pendingTuning))
    {
        mode.store (tuningModes::scala);
        callListeners();
    }
    else if (installFromSlot (pendingReset))
    {
        callListeners();
    }
}

bool TuningManager::installFromSlot (std::atomic<SerializableTuning*>& slot) noexcept
{
    // With no retired slot empty the tuning waits in its slot for the timer to make room.
    if (slot.load() == nullptr || ! hasFreeRetiredSlot())
        return false;
    auto* next = slot.exchange (nullptr);
    if (next == nullptr)
        return false;
    makeCurrent (next);
    return true;
}

bool TuningManager::installTuning (std::unique_ptr<SerializableTuning>& tuning) noexcept
{
    if (tuning == nullptr || ! hasFreeRetiredSlot())
        return false;
    makeCurrent (tuning.release());
    callListeners();
    return true;
}

bool TuningManager::hasFreeRetiredSlot() const noexcept
{
    // Only the audio thread fills retired slots, so one found empty stays empty until it does.
    return std::any_of (retired.begin(), retired.end(),
                        [] (auto& r) { return r.load() == nullptr; });
}

void TuningManager::makeCurrent (SerializableTuning* next) noexcept
{
    const auto free =
        std::find_if (retired.begin(), retired.end(), [] (auto& r) { return r.load() == nullptr; });
    jassert (free != retired.end());
    free->store (currentTuning.exchange (next));
}

void TuningManager::setMode (int newMode)
{
    mode.store (newMode);
    callListeners();
}

void TuningManager::loadTuningFile (const juce::File& scalaFile) { pendingFile = scalaFile; }

void TuningManager::resetTuning()
{
    freeRetiredTunings();
    delete pendingReset.exchange (new SerializableTuning());
}

SerializableTuning TuningManager::getCurrentTuning() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return *currentTuning.load();
}

void TuningManager::timerCallback()
{
    freeRetiredTunings();

    if (! pendingFile.has_value())
        return;

    const auto file = *pendingFile;
    pendingFile.reset();

    try
    {
        auto tuning =
            std::make_unique<SerializableTuning> (file.getFileNameWithoutExtension().toStdString(),
                                                  file.loadFileAsString().toStdString());
        delete pendingTuning.exchange (tuning.release());
    }
    catch (const Tunings::TuningError& error)
    {
        std::cerr << "Tuning file " << file.getFullPathName() << " not loaded: " << error.what()
                  << '\n';
    }
}

void TuningManager::freeRetiredTunings() noexcept
{
    for (auto& slot : retired)
        delete slot.exchange (nullptr);
}

bool TuningManager::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listenersThread.store (std::this_thread::get_id());
    return listeners.add (listener);
}

void TuningManager::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listenersThread.store (std::this_thread::get_id());
    listeners.remove (listener);
}

void TuningManager::callListeners()
{
    // On the message thread a listener may remove itself while it is called. JUCE's own test
    // for that thread locks a mutex, so the thread that changes the list is remembered.
    const auto tell = [] (Listener& listener) { listener.tuningLoaded(); };
    if (listenersThread.load() == std::this_thread::get_id())
        listeners.callOnOwningThread (tell);
    else
        listeners.call (tell);
}
} // namespace sampler2
