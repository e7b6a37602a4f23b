#pragma once

#include "platform/choc/Json.h"

#include <ostream>

namespace choc::value
{
// GoogleTest would print a value as a container, element by element, which fails for
// numbers and texts; its JSON text says more.
inline void PrintTo (const ValueView& v, std::ostream* os) { *os << choc::json::toString (v); }
} // namespace choc::value
