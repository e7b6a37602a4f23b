#pragma once

#include <stdexcept>
#include <string>

namespace palvex
{
/** A parameter declaration that cannot be built: an impossible range, a choice without
    choices, a reference to an unknown parameter, a uid declared twice. The message names the
    parameter. */
class ParameterDeclarationError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};
} // namespace palvex
