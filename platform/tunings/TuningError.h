#pragma once

#include <stdexcept>

namespace Tunings
{
/** Raised for Scala text that cannot be read and for scales or mappings that give no tuning.
    The message says what is wrong and, for Scala text, on which line. */
class TuningError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};
} // namespace Tunings
