/*
 * Keeps the node kinds in immutable tables: a registration that changes something copies the
 * published table, edits the copy and publishes it, while lookups load the published pointer and
 * scan it without the lock. Attaching a factory and installing the built-ins both go through that
 * same registration path. Creating a node reads a kind's spec and appends a node with matching
 * ports to a document.
 */
#include "graph/NodeRegistry.h"

#include "graph/BuiltinKinds.h"

#include <limits>

namespace Sonvale::grid
{
namespace
{
using FactoryFn = std::unique_ptr<GridNode> (*)();

bool sameFactory (const NodeFactory& a, const NodeFactory& b) noexcept
{
    if (static_cast<bool> (a) != static_cast<bool> (b))
        return false;
    if (! a)
        return true;
    if (a.target_type() != b.target_type())
        return false;
    // Different functions with one signature share this pointer type, so their addresses must be
    // compared too. The target types already match, so b's target is not null here.
    if (auto* fa = a.target<FactoryFn>())
        return *fa == *b.target<FactoryFn>();
    return true;
}
} // namespace

namespace detail
{
bool sameKindSpec (const NodeKindSpec& a, const NodeKindSpec& b) noexcept
{
    return a.id == b.id && a.name == b.name && a.domain == b.domain && a.ports == b.ports
           && a.params == b.params && a.latencySamples == b.latencySamples && sameFactory (a.factory, b.factory);
}
} // namespace detail

NodeRegistry::NodeRegistry()
{
    // registerKind dereferences the published table, so an empty one must be in place before the
    // built-ins go in.
    auto empty = std::make_unique<const Table>();
    published.store (empty.get(), std::memory_order_release);
    keptTables.push_back (std::move (empty));
    installBuiltins();
}

NodeRegistry::~NodeRegistry() = default;

NodeRegistry& NodeRegistry::instance()
{
    static NodeRegistry registry;
    return registry;
}

void NodeRegistry::registerKind (NodeKindSpec spec)
{
    const std::lock_guard<std::mutex> lock (writeLock);
    const auto* current = published.load (std::memory_order_acquire);

    // Copies shared pointers, not specs, so untouched kinds keep their addresses from table to
    // table.
    auto next = std::make_unique<Table> (*current);
    bool replaced = false;

    for (auto& entry : next->kinds)
    {
        if (entry->id != spec.id)
            continue;

        if (detail::sameKindSpec (*entry, spec))
            return;

        entry = std::make_shared<const NodeKindSpec> (std::move (spec));
        replaced = true;
        break;
    }

    if (! replaced)
        next->kinds.push_back (std::make_shared<const NodeKindSpec> (std::move (spec)));

    // Pairs with the acquire loads in the lookups: a reader that sees the new pointer also sees
    // the finished table.
    published.store (next.get(), std::memory_order_release);
    keptTables.push_back (std::move (next));
}

bool NodeRegistry::attachFactory (juce::StringRef kind, NodeFactory factory)
{
    const auto* existing = find (kind);

    if (existing == nullptr)
        return false;

    // Published specs are const and may be in use by readers, so the factory goes into a copy. No
    // lock is held here, because registerKind takes the non-recursive mutex itself.
    auto copy = *existing;
    copy.factory = std::move (factory);
    registerKind (std::move (copy));
    return true;
}

const NodeKindSpec* NodeRegistry::find (juce::StringRef kind) const noexcept
{
    const auto* table = published.load (std::memory_order_acquire);

    for (const auto& entry : table->kinds)
        if (entry->id == kind)
            return entry.get();

    return nullptr;
}

bool NodeRegistry::contains (juce::StringRef kind) const noexcept
{
    return find (kind) != nullptr;
}

std::span<const NodeRegistry::SpecPtr> NodeRegistry::kinds() const noexcept
{
    const auto* table = published.load (std::memory_order_acquire);
    // The span covers the table published at this moment; later registrations neither show up in
    // it nor invalidate it.
    return { table->kinds.data(), table->kinds.size() };
}

std::size_t NodeRegistry::size() const noexcept
{
    return published.load (std::memory_order_acquire)->kinds.size();
}

void NodeRegistry::installBuiltins()
{
    const auto& table = detail::builtinKindTable();

    for (std::size_t i = 0; i < detail::registryBuiltinCount; ++i)
    {
        auto spec = table[i];
        spec.domain = Carrier::control;
        spec.factory = nullptr;
        registerKind (std::move (spec));
    }
}

NodeKindSpec NodeRegistry::meta (const NodeKindId& id, const juce::String& displayName, Carrier domain,
                                 std::vector<PortSpec> ports, std::vector<ParamSpec> params)
{
    NodeKindSpec spec;
    spec.id = id;
    spec.name = displayName;
    spec.domain = domain;
    spec.ports = std::move (ports);
    spec.params = std::move (params);
    spec.latencySamples = 0;
    return spec;
}

NodeId addNodeOfKind (NodeRegistry& registry, GraphDoc& doc, const NodeKindId& kind, double x, double y)
{
    const auto* spec = registry.find (kind);

    // Refusing at the maximum keeps the increment below from overflowing. With a counter of 7 the
    // node gets id 7 and the counter moves to 8.
    if (spec == nullptr || doc.nextNodeId == std::numeric_limits<std::int32_t>::max())
        return NodeId {};

    Node node;
    node.id = NodeId { doc.nextNodeId++ };
    node.kind = kind;
    node.name = spec->name;
    node.x = x;
    node.y = y;
    node.ports.reserve (spec->ports.size());

    for (const auto& p : spec->ports)
        node.ports.push_back ({ p.carrier, p.dir, p.channels, p.name, -1 });

    doc.nodes.push_back (std::move (node));
    return doc.nodes.back().id;
}

NodeId addNodeOfKind (GraphDoc& doc, const NodeKindId& kind, double x, double y)
{
    return addNodeOfKind (NodeRegistry::instance(), doc, kind, x, y);
}
} // namespace Sonvale::grid
