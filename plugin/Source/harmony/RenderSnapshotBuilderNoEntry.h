#pragma once

// The builder's mark of no position or entry in its per-note tables, apart
// from the rest of what its partial paths share so the clip change's table
// work reads it without them.

#include <cstdint>

namespace Sonvale::harmony::snapshotbuilder
{
inline constexpr uint32_t none = UINT32_MAX;
} // namespace Sonvale::harmony::snapshotbuilder
