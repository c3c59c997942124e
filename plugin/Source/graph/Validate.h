#pragma once

// Checks one document against the process-wide registry. Stateless, never
// changes the document; safe on any thread that may read the registry.

#include "graph/Diagnostic.h"
#include "graph/GraphDoc.h"

#include <cstdint>
#include <vector>

namespace Sonvale::grid
{
// The findings in the order the rules fired.
std::vector<Diagnostic> validate (const GraphDoc& doc);

namespace detail
{
// False when the reference names no node of the document or an out-of-range
// port; otherwise the port's carrier, direction and channel count.
bool endpointCarrier (const GraphDoc& doc, const PortRef& ref, Carrier& carrier, PortDirection& dir, int& channels);

// Whether the stored port's carrier differs from the one the node's registered
// kind declares at that index (false for unknown kinds and undeclared ports).
bool endpointDrift (const GraphDoc& doc, const PortRef& ref);

// Key of an edge's four endpoint numbers, each taken as unsigned 32 bits.
std::uint64_t edgeKey (const PortRef& from, const PortRef& to) noexcept;
} // namespace detail
} // namespace Sonvale::grid
