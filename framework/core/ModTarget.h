#pragma once

#include <string>

namespace palvex
{
class ModMatrix;

/** A parameter as a modulation target: id "param-" + uid, named after the parameter. */
struct ModTarget
{
    std::string id;
    std::string name;
    /** The matrix the target is registered in; set by the processor when it registers it. */
    ModMatrix* matrix = nullptr;
};
} // namespace palvex
