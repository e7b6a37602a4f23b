#pragma once

#include "platform/choc/Value.h"

#include <string>
#include <vector>

namespace palvex
{
/** One call of a global page function: its name (such as "window.ui.presetChanged") and
    its arguments in order. */
struct PageCall
{
    std::string functionName;
    std::vector<choc::value::Value> arguments;
};
} // namespace palvex
