#pragma once

// The port and parameter layouts of the thirty-four built-in node kinds, in
// registry order, without factories. The install functions of each family take
// their rows from here and attach their factories, so the layouts that saved
// documents depend on are written down once.

#include "graph/NodeRegistry.h"

#include <optional>
#include <vector>

namespace Sonvale::grid::detail
{
// Rows 1 to 34: the structural and control kinds first (the registry's own
// built-ins), then audio, instrument note, hosted plug-ins and video.
const std::vector<NodeKindSpec>& builtinKindTable();

// One row of the table by kind id, or nothing.
std::optional<NodeKindSpec> builtinKind (juce::StringRef kind);

// How many leading rows the registry installs on its own.
inline constexpr std::size_t registryBuiltinCount = 16;
} // namespace Sonvale::grid::detail
