/*
 * Holds one map from node id to state per voice and owns the states in them. Rebinding collects
 * the ids of a document and erases every other entry, so surviving nodes keep the same state
 * objects.
 */
#include "graph/NodeStateStore.h"

namespace Sonvale::grid
{
void NodeStateStore::setVoiceCount (int n)
{
    // Shrinking destroys the states of the removed voices, growing adds empty buckets, and a
    // negative count acts as 0.
    buckets.resize ((size_t) std::max (0, n));
}

NodeState* NodeStateStore::find (int voice, NodeId id) const noexcept
{
    if (voice < 0 || voice >= voiceCount())
        return nullptr;

    const auto& b = buckets[(size_t) voice];
    auto it = b.find (id);
    return it != b.end() ? it->second.get() : nullptr;
}

void NodeStateStore::put (int voice, NodeId id, std::unique_ptr<NodeState> state)
{
    if (voice < 0 || voice >= voiceCount())
        return;

    buckets[(size_t) voice][id] = std::move (state);
}

void NodeStateStore::erase (NodeId id)
{
    for (auto& b : buckets)
        b.erase (id);
}

void NodeStateStore::clear()
{
    for (auto& b : buckets)
        b.clear();
}

void NodeStateStore::retainOnly (const std::unordered_set<NodeId>& ids)
{
    for (auto& b : buckets)
        std::erase_if (b, [&ids] (const auto& entry) { return ! ids.contains (entry.first); });
}

void rebindStateStore (NodeStateStore& store, const GraphDoc& doc)
{
    std::unordered_set<NodeId> ids;
    // Duplicate ids in the document collapse into one entry.
    ids.reserve (doc.nodes.size());

    for (const auto& n : doc.nodes)
        ids.insert (n.id);

    store.retainOnly (ids);
}
} // namespace Sonvale::grid
