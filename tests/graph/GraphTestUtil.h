#pragma once

#include "graph/Graph.h"

#include <gtest/gtest.h>

namespace graphtest
{
namespace g = Sonvale::grid;

class DummyNode : public g::GridNode
{
};

std::unique_ptr<g::GridNode> makeDummy();

// Registers the kinds of rows 17 to 34 and attaches factories the way the
// processor constructor does, so the registry holds the running system's
// thirty-four kinds in order. Safe to call again.
void installRunningSystemKinds();

inline g::Port port (g::Carrier c, g::PortDirection d, int channels = 1, const char* name = "")
{
    return { c, d, channels, name, -1 };
}

inline g::Port outPort (g::Carrier c, int channels = 1) { return port (c, g::PortDirection::out, channels); }
inline g::Port inPort (g::Carrier c, int channels = 1) { return port (c, g::PortDirection::in, channels); }

inline g::Node node (int id, const char* kind, std::vector<g::Port> ports = {})
{
    g::Node n;
    n.id = g::NodeId { id };
    n.kind = kind;
    n.ports = std::move (ports);
    return n;
}

// A node of a registered kind with the kind's own ports.
g::Node kindNode (int id, const char* kind);

inline g::Edge edge (int id, g::PortRef from, g::PortRef to, g::Carrier c = g::Carrier::none, bool feedback = false)
{
    g::Edge e;
    e.id = id;
    e.from = from;
    e.to = to;
    e.carrier = c;
    e.isFeedback = feedback;
    return e;
}

inline g::XmlPayload payloadWith (const char* attr, int value)
{
    auto e = std::make_shared<juce::XmlElement> ("NodeParams");
    e->setAttribute (attr, value);
    return e;
}

// Field-by-field equality, payloads by content, subgraphs recursively;
// positions within the precision JUCE writes them with.
void expectSameDoc (const g::GraphDoc& a, const g::GraphDoc& b, const std::string& where = "doc");

std::vector<int> ids (const std::vector<g::NodeId>& order);
std::vector<int> codes (const std::vector<g::Diagnostic>& diags);
} // namespace graphtest
