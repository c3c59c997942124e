#pragma once

// The processor's session-wide graph: modulation routings and device portals.
// Keeps the editable document, the latest compiled plan, the node states of
// that plan and the holder through which the plan is published to readers on
// other threads (see GraphSnapshotHolderT).
//
// Threads: the document is edited, and recompile and fromXml run, on the
// message thread only. Other threads may read only through `snapshots`.
// Lifecycle: constructed and recompiled once with the processor, which then
// installs onRecompiled (its routing sync); destroyed with the processor.

#include "graph/Compile.h"
#include "graph/NodeStateStore.h"
#include "graph/engine/SnapshotHolder.h"

#include <functional>

namespace Sonvale::grid
{
class SessionGraph
{
public:
    SessionGraph();
    ~SessionGraph();

    GraphDoc doc;
    std::function<void()> onRecompiled;
    GraphSnapshotHolderT<CompiledGraph> snapshots;
    NodeStateStore states;
    std::shared_ptr<const CompiledGraph> compiled;

    std::shared_ptr<const CompiledGraph> recompile();
    void fromXml (const juce::XmlElement& element);
};
} // namespace Sonvale::grid
