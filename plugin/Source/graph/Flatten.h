#pragma once

// Island flattening: dissolves every island (a "structure.island" node with a
// nested document) into one flat document before scheduling. Inner nodes get
// stable ids derived from their top-level island, the boundary nodes vanish
// and every wire through a boundary is rewired to the inner nodes it reaches.
// Pure functions; run wherever compile runs.

#include "graph/GraphDoc.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Sonvale::grid
{
struct FlattenReport
{
    bool idRangeExceeded = false;
};

// A new document without islands. The report may be null.
GraphDoc flatten (const GraphDoc& src, FlattenReport* report);

namespace flatdetail
{
inline constexpr int maxDepth = 64;
inline constexpr std::int32_t flatIdBase = 1000000;
inline constexpr std::int32_t idsPerIsland = 10000;

// Rewiring through fan-out islands nested deep can multiply the number of
// references per level; past this many references and edges the expansion
// stops and reports itself as out of range instead of exhausting memory.
inline constexpr std::size_t maxExpansion = std::size_t (1) << 20;

struct IslandBoundary
{
    std::map<int, std::vector<PortRef>> inlets;
    std::map<int, std::vector<PortRef>> outlets;
    std::map<int, std::vector<int>> passThrough;
};

bool isIslandKind (const Node& node) noexcept;
bool isIsland (const Node& node) noexcept;
bool isInlet (const Node& node) noexcept;
bool isOutlet (const Node& node) noexcept;
bool isBoundary (const Node& node) noexcept;
int boundaryIndex (const Node& node) noexcept;

bool containsIsland (const GraphDoc& doc, int depth);

void buildIdMap (const GraphDoc& level, std::vector<int>& path, int owner, std::map<int, int>& counters,
                 std::map<std::vector<int>, StrongId<NodeIdTag>>& ids, bool& overflow, int depth);

IslandBoundary emit (GraphDoc& out, const GraphDoc& level, std::vector<int>& path,
                     const std::map<std::vector<int>, StrongId<NodeIdTag>>& ids, FlattenReport* report, int depth);
} // namespace flatdetail
} // namespace Sonvale::grid
