// "Graph": the session graph, and the post-load step that ties its effect
// parameter sinks to the chain effects they name by position.

#include "graph/GraphXml.h"
#include "state/KeptElements.h"
#include "state/SettingsElements.h"
#include "state/XmlValues.h"

namespace zibro::state
{
void writeGraphElement (ChildSink& root, WriteContext& w)
{
    if (w.preset())
        return;
    const auto* graph = w.session.sessionGraph();
    if (graph == nullptr)
        return writeKeptCopies (root, w, "Graph");
    if (! graph->nodes.empty() || ! graph->edges.empty())
        root.add (Sonvale::grid::toXml (*graph));
}

void readGraphElement (const juce::XmlElement& e, ReadContext& r)
{
    if (r.preset())
        return;
    if (r.session.sessionGraph() == nullptr)
        return keepUnread (e, r, false);
    r.session.restoreSessionGraph (e);
}

bool migrateSinkEffectIds (Sonvale::grid::GraphDoc& graph, StateSession& session)
{
    bool changed = false;
    for (auto& node : graph.nodes)
    {
        if (node.kind != "control.paramsink" || node.payload == nullptr)
            continue;
        const auto& p = *node.payload;
        const int laneType = readInt (p, "laneType", 0);
        const int effectIndex = readInt (p, "effectIndex", -1);
        if (p.getStringAttribute ("sinkKind", "audio") == "video" || effectIndex < 0 || readInt (p, "effectId", -1) >= 0
            || (laneType != 6 && laneType != 8 && laneType != 10))
            continue;
        const int id = session.chainEffectId (readInt (p, "trackId", -1), effectIndex);
        if (id < 0)
            continue;
        auto copy = std::make_shared<juce::XmlElement> (p);
        copy->setAttribute ("effectId", id);
        node.payload = std::move (copy);
        changed = true;
    }
    return changed;
}

void runSinkEffectMigration (ReadContext& r)
{
    if (r.preset())
        return;
    auto* graph = r.session.sessionGraph();
    if (graph != nullptr && ! graph->nodes.empty() && migrateSinkEffectIds (*graph, r.session))
        r.session.recompileSessionGraph();
}
} // namespace zibro::state
