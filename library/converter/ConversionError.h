#pragma once

#include <stdexcept>

/** Why one conversion of an older sample set stopped; the converter reports it on stderr and
    goes on with the next request. */
struct ConversionError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
