/*
 * Checks a graph document in two passes and returns what it finds as diagnostics. The node pass
 * reports unknown kinds and builds an id index; the edge pass resolves both endpoints through that
 * index and then tests direction, carriers, channel counts, layout drift and duplicates. An edge
 * with an unresolved endpoint gets just that one finding, while other edges can collect several.
 */
#include "graph/Validate.h"

#include "graph/NodeRegistry.h"

#include <unordered_map>
#include <unordered_set>

namespace Sonvale::grid
{
const char* severityName (Severity severity) noexcept
{
    switch (severity)
    {
        case Severity::warning: return "warning";
        case Severity::error:   return "error";
        case Severity::info:    break;
    }
    // Info and any value outside the enumerators end up here.
    return "info";
}

namespace detail
{
std::uint64_t edgeKey (const PortRef& from, const PortRef& to) noexcept
{
    constexpr std::uint64_t fnvPrime = 0x100000001B3ull;
    const auto pack = [] (const PortRef& r)
    {
        // Going through unsigned 32 bits stops a negative port from sign-extending over the node
        // half. Node 1, port 2 packs to 0x0000000100000002.
        return (std::uint64_t (std::uint32_t (r.node)) << 32) | std::uint64_t (std::uint32_t (r.port));
    };
    // Multiplying only one side makes direction count: a plain xor would give A to B and B to A
    // the same key.
    return (pack (from) * fnvPrime) ^ pack (to);
}

namespace
{
const Port* storedPort (const Node* node, int port) noexcept
{
    if (node == nullptr || port < 0 || port >= (int) node->ports.size())
        return nullptr;
    return &node->ports[(size_t) port];
}

bool drifted (const Node& node, int port)
{
    const auto* spec = NodeRegistry::instance().find (node.kind);

    // The index must lie in both port lists before they are compared. An unknown kind has no
    // declared layout to drift from, and validate reports it on the node instead.
    if (spec == nullptr || port < 0 || port >= (int) spec->ports.size() || port >= (int) node.ports.size())
        return false;

    return node.ports[(size_t) port].carrier != spec->ports[(size_t) port].carrier;
}
} // namespace

bool endpointCarrier (const GraphDoc& doc, const PortRef& ref, Carrier& carrier, PortDirection& dir, int& channels)
{
    const auto* port = storedPort (findNode (doc, ref.node), ref.port);

    // On failure the output arguments keep whatever the caller had in them.
    if (port == nullptr)
        return false;

    carrier = port->carrier;
    dir = port->dir;
    channels = port->channels;
    return true;
}

bool endpointDrift (const GraphDoc& doc, const PortRef& ref)
{
    const auto* node = findNode (doc, ref.node);
    return node != nullptr && drifted (*node, ref.port);
}
} // namespace detail

std::vector<Diagnostic> validate (const GraphDoc& doc)
{
    std::vector<Diagnostic> out;
    auto& registry = NodeRegistry::instance();

    // Endpoints resolve to the first node with the id.
    std::unordered_map<std::int32_t, const Node*> firstById;
    firstById.reserve (doc.nodes.size());

    for (const auto& node : doc.nodes)
    {
        // emplace leaves an existing entry alone, so with duplicate ids the first node wins. The
        // pointers stay valid because the document is not modified during the call.
        firstById.emplace (node.id.value, &node);

        if (! registry.contains (node.kind))
            out.push_back ({ Severity::error, DiagnosticCode::unknownKind, "Unknown node kind: " + node.kind,
                             node.id.value, -1 });
    }

    const auto lookup = [&] (std::int32_t id) -> const Node*
    {
        auto it = firstById.find (id);
        return it != firstById.end() ? it->second : nullptr;
    };

    std::unordered_set<std::uint64_t> seen;
    seen.reserve (doc.edges.size());

    const auto edgeDiag = [&out] (Severity s, std::int32_t code, const char* message, std::int32_t edge)
    {
        out.push_back ({ s, code, message, -1, edge });
    };

    for (const auto& e : doc.edges)
    {
        const auto* fromNode = lookup (e.from.node);
        const auto* toNode = lookup (e.to.node);
        const auto* fromPort = detail::storedPort (fromNode, e.from.port);
        const auto* toPort = detail::storedPort (toNode, e.to.port);

        if (fromPort == nullptr || toPort == nullptr)
        {
            edgeDiag (Severity::error, DiagnosticCode::missingEndpoint, "Edge references a missing node or port", e.id);
            // The later rules dereference both nodes and ports, so they need this exit. The edge
            // is not recorded as seen either, so a repeat of it reports a missing endpoint again,
            // not a duplicate.
            continue;
        }

        if (fromPort->dir != PortDirection::out || toPort->dir != PortDirection::in)
            edgeDiag (Severity::error, DiagnosticCode::wrongDirection,
                      "Edge must connect an output port to an input port", e.id);

        const bool samePortCarrier = fromPort->carrier == toPort->carrier;

        // An edge carrier of none matches anything. An edge marked control between two audio ports
        // is reported even though the ports agree.
        if (! samePortCarrier || (e.carrier != Carrier::none && e.carrier != fromPort->carrier))
            edgeDiag (Severity::error, DiagnosticCode::carrierMismatch, "Edge connects mismatched carriers", e.id);

        // Channel counts are compared only once the carriers agree. Audio with 2 channels into 1
        // is an error; the same mismatch on control is a warning.
        if (samePortCarrier && (fromPort->carrier == Carrier::control || fromPort->carrier == Carrier::audio)
            && fromPort->channels != toPort->channels)
            edgeDiag (fromPort->carrier == Carrier::audio ? Severity::error : Severity::warning,
                      DiagnosticCode::channelMismatch, "Edge connects ports with mismatched channel counts", e.id);

        if (detail::drifted (*fromNode, e.from.port) || detail::drifted (*toNode, e.to.port))
            edgeDiag (Severity::error, DiagnosticCode::layoutDrift,
                      "Edge addresses a port whose stored layout drifted from its kind", e.id);

        // The first edge with a key passes; each later one gets its own warning.
        if (! seen.insert (detail::edgeKey (e.from, e.to)).second)
            edgeDiag (Severity::warning, DiagnosticCode::duplicateEdge, "Duplicate edge between the same ports", e.id);
    }

    return out;
}
} // namespace Sonvale::grid
