#pragma once

// Shared by the install functions of the node families: a plain function
// pointer per node class (so a second install pass registers nothing new),
// and registration of a kind from its row of the built-in kind table.
// Message thread, at start-up.

#include "graph/BuiltinKinds.h"
#include "graph/NodeRegistry.h"

#include <memory>

namespace Sonvale::grid::install
{
template <typename T>
std::unique_ptr<GridNode> makeNode()
{
    return std::make_unique<T>();
}

// Registers `kind` from the built-in table with T's factory; `adjust` may
// adjust the kind's description first. False when the table has no such kind.
template <typename T, typename Adjust>
bool registerBuiltinRow (NodeRegistry& registry, const char* kind, Adjust adjust)
{
    auto spec = detail::builtinKind (kind);
    if (! spec)
        return false;
    adjust (*spec);
    spec->factory = &makeNode<T>;
    registry.registerKind (std::move (*spec));
    return true;
}

template <typename T>
bool registerBuiltinRow (NodeRegistry& registry, const char* kind)
{
    return registerBuiltinRow<T> (registry, kind, [] (NodeKindSpec&) {});
}
} // namespace Sonvale::grid::install
