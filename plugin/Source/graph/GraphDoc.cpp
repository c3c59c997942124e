/*
 * Gives carriers their XML words, edits documents, compares them by value and raises old ones to
 * the current schema. Comparison and migration both recurse through subgraphs: sameDocument calls
 * sameNode, which calls sameDocument again for an island. Because payloads and subgraphs are
 * shared and const, the editing code here copies, changes the copy and swaps the reference. The
 * detail helpers serve lookup by id and integer reading.
 */
#include "graph/GraphDoc.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace Sonvale::grid
{
const char* carrierWord (Carrier carrier) noexcept
{
    switch (carrier)
    {
        case Carrier::control: return "control";
        case Carrier::audio:   return "audio";
        case Carrier::frame:   return "frame";
        case Carrier::score:   return "score";
        case Carrier::none:    break;
    }
    return "none";
}

Carrier carrierFromWord (juce::StringRef word) noexcept
{
    // Compares the characters in place, so no String is built. The match is exact and
    // case-sensitive: "Audio" reads as none.
    const juce::String::CharPointerType text (word.text);

    if (text.compare (juce::CharPointer_ASCII ("control")) == 0) return Carrier::control;
    if (text.compare (juce::CharPointer_ASCII ("audio")) == 0)   return Carrier::audio;
    if (text.compare (juce::CharPointer_ASCII ("frame")) == 0)   return Carrier::frame;
    if (text.compare (juce::CharPointer_ASCII ("score")) == 0)   return Carrier::score;
    return Carrier::none;
}

std::int32_t GraphDoc::addEdge (PortRef from, PortRef to, Carrier carrier)
{
    // Tested before the increment, which would overflow a signed integer. The last id handed out
    // is 2147483646; after that the counter rests at the maximum and every call returns -1.
    if (nextEdgeId == std::numeric_limits<std::int32_t>::max())
        return -1;

    Edge e;
    e.id = nextEdgeId++;
    e.from = from;
    e.to = to;
    e.carrier = carrier;
    edges.push_back (std::move (e));
    return edges.back().id;
}

void GraphDoc::removeNode (NodeId id)
{
    const auto raw = id.value;
    edges.erase (std::remove_if (edges.begin(), edges.end(),
                                 [raw] (const Edge& e) { return e.from.node == raw || e.to.node == raw; }),
                 edges.end());
    nodes.erase (std::remove_if (nodes.begin(), nodes.end(), [id] (const Node& n) { return n.id == id; }),
                 nodes.end());
}

namespace
{
// Unlike ==, a NaN equals itself here when its bits match, while 0.0 and -0.0 differ.
bool sameBits (double a, double b) noexcept { return std::bit_cast<std::uint64_t> (a) == std::bit_cast<std::uint64_t> (b); }

bool samePayload (const XmlPayload& a, const XmlPayload& b)
{
    // The false makes attribute order count, so the same attributes in another order are a
    // difference. One null payload never equals a present one.
    return a == b || (a != nullptr && b != nullptr && a->isEquivalentTo (b.get(), false));
}

bool sameNode (const Node& a, const Node& b)
{
    return a.id == b.id && a.kind == b.kind && a.name == b.name && a.ports == b.ports && a.voiceCount == b.voiceCount
           && a.latencySamples == b.latencySamples && a.enabled == b.enabled && sameBits (a.x, b.x) && sameBits (a.y, b.y)
           && samePayload (a.payload, b.payload)
           && (a.subgraph == b.subgraph
               || (a.subgraph != nullptr && b.subgraph != nullptr && sameDocument (*a.subgraph, *b.subgraph)));
}

bool sameEdge (const Edge& a, const Edge& b)
{
    return a.id == b.id && a.from == b.from && a.to == b.to && a.carrier == b.carrier && a.isFeedback == b.isFeedback
           && a.delayBlocks == b.delayBlocks && samePayload (a.payload, b.payload);
}
} // namespace

// Order matters for nodes and edges, and the counters take part: adding an edge and removing it
// again leaves a document that differs from the one before.
bool sameDocument (const GraphDoc& a, const GraphDoc& b)
{
    return a.name == b.name && a.cyclePolicy == b.cyclePolicy && a.nextNodeId == b.nextNodeId
           && a.nextEdgeId == b.nextEdgeId && a.schemaVersion == b.schemaVersion
           && std::equal (a.nodes.begin(), a.nodes.end(), b.nodes.begin(), b.nodes.end(), sameNode)
           && std::equal (a.edges.begin(), a.edges.end(), b.edges.begin(), b.edges.end(), sameEdge);
}

bool GraphDoc::migrate()
{
    bool changed = false;

    for (auto& node : nodes)
    {
        if (node.subgraph == nullptr)
            continue;

        // The shared document is const, so migration runs on a copy, which is dropped when nothing
        // changed.
        GraphDoc copy (*node.subgraph);

        if (copy.migrate())
        {
            node.subgraph = std::make_shared<const GraphDoc> (std::move (copy));
            changed = true;
        }
    }

    // Only raises the version; a document with a higher one keeps it.
    if (schemaVersion < currentSchemaVersion)
    {
        schemaVersion = currentSchemaVersion;
        changed = true;
    }

    return changed;
}

void setNodeParam (Node& node, const juce::Identifier& paramId, double value)
{
    auto element = node.payload != nullptr ? std::make_unique<juce::XmlElement> (*node.payload)
                                           : std::make_unique<juce::XmlElement> (nodeParamsTag);
    element->setAttribute (paramId, value);
    node.payload = std::move (element);
}

namespace detail
{
const Node* findNode (const GraphDoc& doc, std::int32_t id) noexcept
{
    for (const auto& n : doc.nodes)
        if (n.id.value == id)
            return &n;
    return nullptr;
}

std::int32_t readIntAttribute (const juce::XmlElement& element, juce::StringRef name, std::int32_t fallback) noexcept
{
    if (! element.hasAttribute (name))
        return fallback;

    auto s = element.getStringAttribute (name).getCharPointer().findEndOfWhitespace();
    const bool negative = *s == '-';

    if (negative)
        ++s;

    // Unsigned arithmetic wraps without undefined behaviour: "-2147483648" gathers 2147483648, and
    // 0 minus that converts to the lowest int32. "4294967297" gives 1, "12ab" gives 12, and text
    // without digits gives 0 rather than the fallback.
    std::uint32_t v = 0;

    for (;;)
    {
        const auto c = s.getAndAdvance();

        if (c < '0' || c > '9')
            break;

        v = v * 10u + std::uint32_t (c - '0');
    }

    return static_cast<std::int32_t> (negative ? 0u - v : v);
}
} // namespace detail
} // namespace Sonvale::grid
