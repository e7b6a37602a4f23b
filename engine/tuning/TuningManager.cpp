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

bool onMessageThread() { return juce::MessageManager::existsAndIsCurrentThread(); }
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
    if (slot.load() == nullptr)
        return false;

    // Only this thread fills retired slots, so one found empty stays empty until filled here.
    // With none empty the tuning waits in its slot for the timer to make room.
    const auto free =
        std::find_if (retired.begin(), retired.end(), [] (auto& r) { return r.load() == nullptr; });
    if (free == retired.end())
        return false;

    auto* next = slot.exchange (nullptr);
    if (next == nullptr)
        return false;

    free->store (currentTuning.exchange (next));
    return true;
}

void TuningManager::exchangeCurrentTuning (std::unique_ptr<SerializableTuning>& tuning) noexcept
{
    if (tuning == nullptr)
        return;

    tuning.reset (currentTuning.exchange (tuning.release()));
    callListeners();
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

void TuningManager::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard lock (listenersLock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void TuningManager::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard lock (listenersLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void TuningManager::callListeners()
{
    // By index, so a listener may remove itself while the message thread calls it.
    if (onMessageThread())
    {
        for (size_t i = 0; i < listeners.size(); ++i)
            listeners[i]->tuningLoaded();
        return;
    }

    const std::lock_guard lock (listenersLock);
    for (auto* listener : listeners)
        listener->tuningLoaded();
}
} // namespace sampler2
