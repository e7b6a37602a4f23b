#pragma once

namespace sampler2::limits
{
/** Source channels the engine plays; a file with more does not open. */
constexpr int maxSourceChannels = 10;
} // namespace sampler2::limits
