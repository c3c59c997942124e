/*
 * Compiles the editable document into a plan, publishes it for other threads, rebinds the node
 * states and then calls the listener. Loading XML replaces the document and takes the same path.
 */
#include "graph/engine/SessionGraph.h"

#include "graph/GraphXml.h"

namespace Sonvale::grid
{
SessionGraph::SessionGraph()
{
    states.setVoiceCount (1);
    recompile();
}

SessionGraph::~SessionGraph()
{
    compiled.reset();
    states.clear();
    snapshots.retired.clear();
    snapshots.current.reset();
    onRecompiled = nullptr;
}

std::shared_ptr<const CompiledGraph> SessionGraph::recompile()
{
    // The compiler gets a const copy, so later edits to doc cannot reach it.
    auto copy = std::make_shared<const GraphDoc> (doc);
    auto plan = compile (copy);
    snapshots.publish (plan);
    rebindStateStore (states, plan != nullptr && plan->doc != nullptr ? *plan->doc : *copy);
    compiled = plan;
    if (onRecompiled)
        onRecompiled();
    return plan;
}

void SessionGraph::fromXml (const juce::XmlElement& element)
{
    doc = Sonvale::grid::fromXml (element);
    recompile();
}
} // namespace Sonvale::grid
