#pragma once

// The editable node-graph document: nodes of registered kinds with typed ports,
// typed edges between them, an optional nested document per node (an island)
// and free-form XML payloads on nodes and edges.
//
// A document is a plain value without locking, edited on the message thread by
// its owner. Payload elements and subgraph documents are shared between copies
// and never changed once attached: a change builds a new element or document
// and replaces the reference, so a copy is cheap and may be handed to other
// threads. Ids come from the document's counters, which only grow; an id is
// never handed out twice.

#include <juce_core/juce_core.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Sonvale::grid
{
enum class Carrier : std::int32_t
{
    none = 0,
    control = 1,
    audio = 2,
    frame = 3,
    score = 4
};

enum class PortDirection : std::int32_t
{
    in = 0,
    out = 1
};

enum class CyclePolicy : std::int32_t
{
    rejectStrict = 0,
    allowWithUnitDelay = 1
};

// The XML word of a carrier ("none", "control", ...); any other word reads as none.
const char* carrierWord (Carrier carrier) noexcept;
Carrier carrierFromWord (juce::StringRef word) noexcept;

// An integer id wrapped so that ids of different families cannot be mixed.
template <typename Tag>
struct StrongId
{
    std::int32_t value = -1;

    constexpr StrongId() noexcept = default;
    constexpr explicit StrongId (std::int32_t v) noexcept : value (v) {}

    // -1 names no node.
    constexpr bool isNone() const noexcept { return value == -1; }

    friend constexpr bool operator== (StrongId, StrongId) noexcept = default;
    friend constexpr auto operator<=> (StrongId, StrongId) noexcept = default;
};

struct NodeIdTag
{
};

using NodeId = StrongId<NodeIdTag>;

// Dotted kind id such as "audio.osc".
using NodeKindId = juce::String;

struct PortRef
{
    std::int32_t node = -1;
    std::int32_t port = -1;

    friend bool operator== (const PortRef&, const PortRef&) = default;
};

struct Port
{
    Carrier carrier = Carrier::none;
    PortDirection dir = PortDirection::in;
    std::int32_t channels = 2;
    juce::String name;
    std::int32_t id = -1;

    friend bool operator== (const Port&, const Port&) = default;
};

struct GraphDoc;

using XmlPayload = std::shared_ptr<const juce::XmlElement>;

struct Node
{
    NodeId id;
    NodeKindId kind;
    juce::String name;
    std::vector<Port> ports;
    std::int32_t voiceCount = 1;
    std::int32_t latencySamples = 0;
    bool enabled = true;
    double x = 0.0;
    double y = 0.0;
    XmlPayload payload;
    std::shared_ptr<const GraphDoc> subgraph;
};

struct Edge
{
    std::int32_t id = -1;
    PortRef from;
    PortRef to;
    Carrier carrier = Carrier::none;
    bool isFeedback = false;
    std::int32_t delayBlocks = 0;
    XmlPayload payload;
};

struct GraphDoc
{
    static constexpr std::int32_t currentSchemaVersion = 1;

    std::vector<Node> nodes;
    std::vector<Edge> edges;
    juce::String name;
    CyclePolicy cyclePolicy = CyclePolicy::allowWithUnitDelay;
    std::int32_t nextNodeId = 1;
    std::int32_t nextEdgeId = 1;
    std::int32_t schemaVersion = currentSchemaVersion;

    // Appends an unchecked edge and returns its id; validation reports bad
    // ends later. Returns -1 (and adds nothing) once the edge counter cannot
    // grow any further, so an id is never repeated.
    std::int32_t addEdge (PortRef from, PortRef to, Carrier carrier);

    // Removes every edge naming the id at either end, then every node with
    // that id. Counters stay as they are; nested documents are not searched.
    void removeNode (NodeId id);

    // Brings this document and its nested documents to the current schema.
    // A changed subgraph is replaced by a new shared document; an unchanged
    // one stays shared. Returns whether anything changed.
    bool migrate();
};

// Whether two documents hold the same nodes, edges, name and header values,
// coordinates bit for bit; payloads and subgraphs are the same when they are
// one shared reference or equal in content.
bool sameDocument (const GraphDoc& a, const GraphDoc& b);

// The name of the payload element of an ordinary node.
inline constexpr const char* nodeParamsTag = "NodeParams";

// Sets one parameter attribute on a node's payload the copy-on-write way: the
// payload (or a new "NodeParams" element when the node has none) is copied,
// changed and attached in place of the old reference.
void setNodeParam (Node& node, const juce::Identifier& paramId, double value);

namespace detail
{
// The first node of the document with that id, or null.
const Node* findNode (const GraphDoc& doc, std::int32_t id) noexcept;

// Reads an integer attribute the way JUCE converts text (leading white space,
// optional minus, decimal digits, wrapping modulo 2^32) without its signed
// overflow on the most negative value.
std::int32_t readIntAttribute (const juce::XmlElement& element, juce::StringRef name, std::int32_t fallback) noexcept;
} // namespace detail
} // namespace Sonvale::grid

template <typename Tag>
struct std::hash<Sonvale::grid::StrongId<Tag>>
{
    std::size_t operator() (Sonvale::grid::StrongId<Tag> id) const noexcept
    {
        return std::hash<std::int32_t>() (id.value);
    }
};
