#include "platform/mts/MtsClient.h"

#include <cmath>

namespace mts
{
MtsClient::MtsClient (const MtsLibrary& lib) : library (lib) { library.registerClient(); }

MtsClient::~MtsClient() { library.deregisterClient(); }

double MtsClient::getRetuningInSemitones (int note, int channel) const noexcept
{
    if (! library.hasMaster())
        return 0.0;

    const auto key = note & (MtsLibrary::numNotes - 1);
    const auto frequency = library.getFrequency (key, channel);

    // The table lives in memory another process writes: never let a bad entry reach a voice.
    if (! (frequency > 0.0) || ! std::isfinite (frequency))
        return 0.0;

    return 12.0 * std::log2 (frequency * MtsLibrary::getInverseEqualFrequency (key));
}
} // namespace mts
