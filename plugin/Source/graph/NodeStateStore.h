#pragma once

// Per-node, per-voice runtime state of an audio evaluator. Lives as long as its
// evaluator and outlasts any number of compiled graphs; rebindStateStore keeps
// the states of nodes that survive a recompile.
//
// Threads: setVoiceCount, put, erase, clear and retainOnly allocate or free and
// run where the owner binds (message thread), never while the audio thread
// processes with the store; find and bucket are lookups safe on the audio thread.

#include "graph/GraphDoc.h"
#include "graph/GridNode.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Sonvale::grid
{
class NodeStateStore
{
public:
    using Bucket = std::unordered_map<NodeId, std::unique_ptr<NodeState>>;

    int voiceCount() const noexcept { return (int) buckets.size(); }
    void setVoiceCount (int n);

    Bucket& bucket (int voice) noexcept { return buckets[(size_t) voice]; }
    const Bucket& bucket (int voice) const noexcept { return buckets[(size_t) voice]; }

    // Audio thread safe; null for an unknown voice or node.
    NodeState* find (int voice, NodeId id) const noexcept;

    // Replaces (destroying) any state already stored for the node in that
    // voice. A voice outside the store drops the state.
    void put (int voice, NodeId id, std::unique_ptr<NodeState> state);
    void erase (NodeId id);
    void clear();
    void retainOnly (const std::unordered_set<NodeId>& ids);

private:
    std::vector<Bucket> buckets;
};

// Drops, from every voice, the states of nodes that the document no longer has.
void rebindStateStore (NodeStateStore& store, const GraphDoc& doc);
} // namespace Sonvale::grid
