#pragma once

#include "platform/mts/MtsLibrary.h"

namespace mts
{
/** One registered client of an MTS-ESP master: registered while it lives. */
class MtsClient
{
  public:
    explicit MtsClient (const MtsLibrary& library = MtsLibrary::getDefault());
    ~MtsClient();

    const MtsLibrary& getLibrary() const noexcept { return library; }

    bool hasMaster() const noexcept { return library.hasMaster(); }

    /** Semitones by which the master tunes the note away from equal temperament. The note is
        taken modulo 128; channels 0 to 15 may have tables of their own, others use the global
        one. 0 without a connected master or when the master's frequency is not usable.
        Allocates nothing. */
    double getRetuningInSemitones (int note, int channel) const noexcept;

  private:
    const MtsLibrary& library;

    MtsClient (const MtsClient&) = delete;
    MtsClient& operator= (const MtsClient&) = delete;
};
} // namespace mts
