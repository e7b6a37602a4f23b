#pragma once

#include <string>

namespace palvex
{
/** What a parameter reads of the modulation matrix when it computes its DSP value: the
    modulation of one target, in normalised units. The modulation matrix implements it.

    Called on the audio thread, once per parameter per block: must not allocate, lock or wait. */
class ModulationReader
{
  public:
    /** The target's global value plus its value for the most recent voice; 0 when no target
        has that id. */
    virtual float getTargetModulation (const std::string& targetID) const noexcept = 0;

  protected:
    ~ModulationReader() = default;
};
} // namespace palvex
