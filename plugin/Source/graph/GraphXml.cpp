/*
 * Turns graph documents into XML and back, and reads them from text under size and depth limits.
 * Writing recurses between writeGraph and detail::writeNode, one round per nested island. Reading
 * uses one Reader for the whole element tree, so its counters and its first error are shared by
 * all nesting levels. The element depth is checked before any recursive reading starts. Once a
 * limit is hit, fromXml hands back an empty document plus the error text, never a partly read one.
 */
#include "graph/GraphXml.h"

#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace Sonvale::grid
{
namespace
{
// First child that is an element rather than text.
const juce::XmlElement* firstChildElement (const juce::XmlElement& parent) noexcept
{
    // JUCE keeps text between tags as child elements of their own, so white space in a payload
    // holder could otherwise be taken for the payload.
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (! child->isTextElement())
            return child;
    return nullptr;
}

// Only the first real element in the holder is kept; a missing holder or one with text alone gives
// null. The deep copy lets the payload outlive the parsed tree.
XmlPayload copyPayload (const juce::XmlElement* holder)
{
    if (holder == nullptr)
        return nullptr;

    if (const auto* first = firstChildElement (*holder))
        return std::make_shared<const juce::XmlElement> (*first);

    return nullptr;
}

double finiteOrZero (double v) noexcept
{
    return std::isfinite (v) ? v : 0.0;
}

void writeGraph (juce::XmlElement& g, const GraphDoc& doc);

// Holds the limits by reference, so they must outlive it. The counts are never reset between
// islands: with maxNodes at 10, an outer graph of 6 nodes and an island of 5 fail together. An
// empty error string means success, so fail must be given non-empty text.
struct Reader
{
    const GraphXmlLimits& limits;
    juce::String error;
    std::int64_t nodes = 0, edges = 0, ports = 0;

    bool failed() const noexcept { return error.isNotEmpty(); }

    void fail (const juce::String& why)
    {
        // The first reason wins; later failures met while unwinding do not replace it.
        if (! failed())
            error = why;
    }

    bool checkElementDepth (const juce::XmlElement& root)
    {
        // An explicit stack keeps this walk from using up the call stack on a deep tree. The root
        // counts as depth 1, so a limit of 3 accepts root, child and grandchild and rejects the
        // next level. It covers payload elements too, which the island depth limit does not see.
        std::vector<std::pair<const juce::XmlElement*, int>> stack { { &root, 1 } };

        while (! stack.empty())
        {
            const auto [element, depth] = stack.back();
            stack.pop_back();

            if (depth > limits.maxElementDepth)
            {
                fail ("Graph XML is nested deeper than " + juce::String (limits.maxElementDepth) + " elements");
                return false;
            }

            for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
                stack.push_back ({ child, depth + 1 });
        }
        return true;
    }

    Node readNode (const juce::XmlElement& e, int depth)
    {
        Node n;
        n.id = NodeId { detail::readIntAttribute (e, "id", -1) };
        n.kind = e.getStringAttribute ("kind");
        n.name = e.getStringAttribute ("name");
        n.voiceCount = detail::readIntAttribute (e, "voiceCount", 1);
        n.latencySamples = detail::readIntAttribute (e, "latencySamples", 0);
        n.enabled = e.getBoolAttribute ("enabled", true);
        n.x = zibro::safeio::untrustedDoubleAttribute (e, "x", 0.0);
        n.y = zibro::safeio::untrustedDoubleAttribute (e, "y", 0.0);

        if (const auto* portsEl = e.getChildByName ("Ports"))
        {
            for (auto* p = portsEl->getFirstChildElement(); p != nullptr; p = p->getNextElement())
            {
                if (! p->hasTagName ("Port"))
                    continue;

                // Counts before building the port, so with a limit of 4 the fifth port fails and
                // is not stored.
                if (++ports > limits.maxPorts)
                {
                    fail ("Graph XML holds more than " + juce::String (limits.maxPorts) + " ports");
                    return n;
                }

                Port port;
                port.carrier = carrierFromWord (p->getStringAttribute ("carrier"));
                // Any word other than "out", or a missing one, reads as an input.
                port.dir = p->getStringAttribute ("dir") == "out" ? PortDirection::out : PortDirection::in;
                port.channels = detail::readIntAttribute (*p, "channels", 2);
                port.name = p->getStringAttribute ("name");
                port.id = detail::readIntAttribute (*p, "id", -1);
                n.ports.push_back (std::move (port));
            }
        }

        n.payload = copyPayload (e.getChildByName ("Payload"));

        if (const auto* sub = e.getChildByName ("Subgraph"))
        {
            if (const auto* inner = sub->getChildByName ("Graph"))
            {
                // The top graph has depth 0 and each island adds one, so a limit of 2 allows an
                // island inside an island but nothing nested in that.
                if (depth + 1 > limits.maxGraphDepth)
                {
                    fail ("Graph XML nests islands deeper than " + juce::String (limits.maxGraphDepth) + " levels");
                    return n;
                }

                auto doc = readGraph (*inner, depth + 1);

                // After a failure the nested graph comes back empty; attaching it would make a
                // failed island look like an empty one.
                if (! failed())
                    n.subgraph = std::make_shared<const GraphDoc> (std::move (doc));
            }
        }

        return n;
    }

    GraphDoc readGraph (const juce::XmlElement& g, int depth)
    {
        GraphDoc doc;
        doc.schemaVersion = detail::readIntAttribute (g, "schemaVersion", 1);
        doc.name = g.getStringAttribute ("name");
        // A missing attribute keeps the permissive default, but an unknown word falls to the
        // strict policy.
        doc.cyclePolicy = (! g.hasAttribute ("cyclePolicy") || g.getStringAttribute ("cyclePolicy") == "allowWithUnitDelay")
                              ? CyclePolicy::allowWithUnitDelay
                              : CyclePolicy::rejectStrict;

        // Wider than the ids so that adding 1 to the largest int32 cannot overflow. Starting at 0
        // means negative ids are ignored and the counters end at 1 or higher.
        std::int64_t maxNode = 0, maxEdge = 0;

        if (const auto* nodesEl = g.getChildByName ("Nodes"))
        {
            // Tests for failure on each turn because readNode may fail inside a port list or a
            // nested graph.
            for (auto* e = nodesEl->getFirstChildElement(); e != nullptr && ! failed(); e = e->getNextElement())
            {
                if (! e->hasTagName ("Node"))
                    continue;

                if (++nodes > limits.maxNodes)
                {
                    fail ("Graph XML holds more than " + juce::String (limits.maxNodes) + " nodes");
                    break;
                }

                doc.nodes.push_back (readNode (*e, depth));
                maxNode = std::max<std::int64_t> (maxNode, doc.nodes.back().id.value);
            }
        }

        if (const auto* edgesEl = g.getChildByName ("Edges"); edgesEl != nullptr && ! failed())
        {
            for (auto* e = edgesEl->getFirstChildElement(); e != nullptr; e = e->getNextElement())
            {
                if (! e->hasTagName ("Edge"))
                    continue;

                if (++edges > limits.maxEdges)
                {
                    fail ("Graph XML holds more than " + juce::String (limits.maxEdges) + " edges");
                    break;
                }

                Edge edge;
                edge.id = detail::readIntAttribute (*e, "id", -1);
                edge.from = { detail::readIntAttribute (*e, "fromNode", -1), detail::readIntAttribute (*e, "fromPort", -1) };
                edge.to = { detail::readIntAttribute (*e, "toNode", -1), detail::readIntAttribute (*e, "toPort", -1) };
                edge.carrier = carrierFromWord (e->getStringAttribute ("carrier"));
                edge.isFeedback = e->getBoolAttribute ("isFeedback", false);
                edge.delayBlocks = detail::readIntAttribute (*e, "delayBlocks", 0);
                edge.payload = copyPayload (e->getChildByName ("Payload"));
                maxEdge = std::max<std::int64_t> (maxEdge, edge.id);
                doc.edges.push_back (std::move (edge));
            }
        }

        // Drops everything read so far, so callers one level up see an empty document and the
        // error.
        if (failed())
            return {};

        // Keep the counters ahead of every id read; an id at the top of the
        // range leaves the counter there, and creation then refuses new ids.
        const auto raise = [] (std::int32_t stored, std::int64_t largest)
        {
            // Stored 3 with largest id 7 gives 8; stored 20 with largest 7 stays 20. Largest
            // 2147483647 gives 2147483648, which is clamped back to 2147483647, the value at which
            // addEdge returns -1.
            return (std::int32_t) std::clamp<std::int64_t> (std::max<std::int64_t> (stored, largest + 1),
                                                            std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max());
        };
        doc.nextNodeId = raise (detail::readIntAttribute (g, "nextNodeId", 1), maxNode);
        doc.nextEdgeId = raise (detail::readIntAttribute (g, "nextEdgeId", 1), maxEdge);

        // Nested graphs were already migrated by their own readGraph call, so this step has only
        // the present level left to raise.
        doc.migrate();
        return doc;
    }
};

void writeGraph (juce::XmlElement& g, const GraphDoc& doc)
{
    g.setAttribute ("schemaVersion", doc.schemaVersion);
    g.setAttribute ("nextNodeId", doc.nextNodeId);
    g.setAttribute ("nextEdgeId", doc.nextEdgeId);

    // Optional values are written only when they differ from what the reader assumes for a missing
    // attribute, here an empty name and below no feedback and zero delay.
    if (doc.name.isNotEmpty())
        g.setAttribute ("name", doc.name);

    g.setAttribute ("cyclePolicy",
                    doc.cyclePolicy == CyclePolicy::allowWithUnitDelay ? "allowWithUnitDelay" : "rejectStrict");

    auto* nodes = g.createNewChildElement ("Nodes");
    for (const auto& n : doc.nodes)
        detail::writeNode (*nodes, n);

    auto* edges = g.createNewChildElement ("Edges");
    for (const auto& e : doc.edges)
    {
        auto* el = edges->createNewChildElement ("Edge");
        el->setAttribute ("id", e.id);
        el->setAttribute ("fromNode", e.from.node);
        el->setAttribute ("fromPort", e.from.port);
        el->setAttribute ("toNode", e.to.node);
        el->setAttribute ("toPort", e.to.port);
        el->setAttribute ("carrier", carrierWord (e.carrier));

        if (e.isFeedback)
            el->setAttribute ("isFeedback", "1");
        if (e.delayBlocks != 0)
            el->setAttribute ("delayBlocks", e.delayBlocks);
        // The parent element takes ownership of the child it is given, so the shared payload has
        // to be copied.
        if (e.payload != nullptr)
            el->createNewChildElement ("Payload")->addChildElement (new juce::XmlElement (*e.payload));
    }
}
} // namespace

namespace detail
{
void writeNode (juce::XmlElement& parent, const Node& node)
{
    auto* el = parent.createNewChildElement ("Node");
    el->setAttribute ("id", node.id.value);
    el->setAttribute ("kind", node.kind);

    if (node.name.isNotEmpty())
        el->setAttribute ("name", node.name);

    el->setAttribute ("voiceCount", node.voiceCount);
    el->setAttribute ("latencySamples", node.latencySamples);
    el->setAttribute ("enabled", node.enabled ? "1" : "0");
    // NaN and infinity are stored as 0, so such a position does not survive a round trip.
    el->setAttribute ("x", finiteOrZero (node.x));
    el->setAttribute ("y", finiteOrZero (node.y));

    if (! node.ports.empty())
    {
        auto* ports = el->createNewChildElement ("Ports");

        for (const auto& p : node.ports)
        {
            auto* pe = ports->createNewChildElement ("Port");
            pe->setAttribute ("carrier", carrierWord (p.carrier));
            pe->setAttribute ("dir", p.dir == PortDirection::out ? "out" : "in");
            pe->setAttribute ("channels", p.channels);

            if (p.name.isNotEmpty())
                pe->setAttribute ("name", p.name);
            // A negative port id is left out and reads back as -1.
            if (p.id >= 0)
                pe->setAttribute ("id", p.id);
        }
    }

    if (node.payload != nullptr)
        el->createNewChildElement ("Payload")->addChildElement (new juce::XmlElement (*node.payload));

    if (node.subgraph != nullptr)
        writeGraph (*el->createNewChildElement ("Subgraph")->createNewChildElement ("Graph"), *node.subgraph);
}

// Reads a lone node under the default limits, at the depth of a node in a top-level graph. No
// error text is returned; XML that is nested too deeply yields a default node with id -1.
Node readNode (const juce::XmlElement& element)
{
    const GraphXmlLimits limits;
    Reader reader { limits, {} };

    if (! reader.checkElementDepth (element))
        return {};

    return reader.readNode (element, 0);
}
} // namespace detail

std::unique_ptr<juce::XmlElement> toXml (const GraphDoc& doc)
{
    auto g = std::make_unique<juce::XmlElement> ("Graph");
    writeGraph (*g, doc);
    return g;
}

// The error, when requested, is overwritten on success as well, with an empty string.
// graphFromXmlText relies on that to tell the outcomes apart.
GraphDoc fromXml (const juce::XmlElement& element, const GraphXmlLimits& limits, juce::String* error)
{
    Reader reader { limits, {} };
    GraphDoc doc;

    if (reader.checkElementDepth (element))
        doc = reader.readGraph (element, 0);

    if (reader.failed())
        doc = GraphDoc {};

    if (error != nullptr)
        *error = reader.error;

    return doc;
}

GraphDoc fromXml (const juce::XmlElement& element, juce::String* error)
{
    return fromXml (element, GraphXmlLimits {}, error);
}

std::unique_ptr<juce::XmlElement> parseXmlBytes (std::string_view bytes, const GraphXmlLimits& limits,
                                                 juce::String& error)
{
    // The text parser gets the same depth limit that fromXml checks again, since fromXml also
    // accepts elements that did not come through here.
    zibro::safeio::XmlLimits textLimits;
    textLimits.maxBytes = limits.maxTextBytes;
    textLimits.maxDepth = limits.maxElementDepth;
    auto element = zibro::safeio::parseUntrustedXml (bytes, textLimits, error);

    if (element == nullptr)
        error = "Graph " + error;

    return element;
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, const GraphXmlLimits& limits,
                                                juce::String& error)
{
    // The view points into the string's own UTF-8 buffer without copying, so the text must stay
    // alive and unchanged during the call.
    return parseXmlBytes (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), limits, error);
}

bool graphFromXmlText (const juce::String& text, GraphDoc& out, juce::String& error)
{
    const GraphXmlLimits limits;
    auto element = parseXmlText (text, limits, error);

    if (element == nullptr)
        return false;

    auto doc = fromXml (*element, limits, &error);

    if (error.isNotEmpty())
        return false;

    // Assigned only after parsing and reading have both succeeded, so on a false return the
    // caller's document is untouched.
    out = std::move (doc);
    return true;
}
} // namespace Sonvale::grid
