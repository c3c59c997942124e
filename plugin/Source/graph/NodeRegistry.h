#pragma once

// The process-wide table of node kinds, in registration order.
//
// Threads: registration runs on the message thread (processor construction,
// the frame-graph render re-attaching its factories); lookups come from the
// message thread and from the audio thread when a control plan is rebuilt
// there. The table is copy-on-write: a registration builds a new immutable
// table and publishes it with one atomic store, and a lookup reads whichever
// table is published without locking or allocating. Replaced tables and specs
// are kept until the registry dies, so a spec pointer handed out stays valid.
// Re-registering a kind with the same data and a factory of the same callable
// type changes nothing, which keeps repeated install passes from growing the
// kept tables.

#include "graph/GraphDoc.h"
#include "graph/GridNode.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace Sonvale::grid
{
struct PortSpec
{
    Carrier carrier = Carrier::none;
    PortDirection dir = PortDirection::in;
    std::int32_t channels = 1;
    juce::String name;
    // For a control input: whether the audio evaluator smooths it per sample.
    bool smooth = true;

    friend bool operator== (const PortSpec&, const PortSpec&) = default;
};

struct ParamSpec
{
    juce::String id;
    juce::String name;
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;

    friend bool operator== (const ParamSpec&, const ParamSpec&) = default;
};

using NodeFactory = std::function<std::unique_ptr<GridNode>()>;

struct NodeKindSpec
{
    NodeKindId id;
    juce::String name;
    Carrier domain = Carrier::control;
    std::vector<PortSpec> ports;
    std::vector<ParamSpec> params;
    std::int32_t latencySamples = 0;
    NodeFactory factory;

    // A kind without factory has no runtime object.
    bool isExecutable() const noexcept { return static_cast<bool> (factory); }
};

class NodeRegistry
{
public:
    using SpecPtr = std::shared_ptr<const NodeKindSpec>;

    // A fresh registry holding the built-in structural and control kinds.
    // The process uses instance(); separate registries are for tests.
    NodeRegistry();
    ~NodeRegistry();

    NodeRegistry (const NodeRegistry&) = delete;
    NodeRegistry& operator= (const NodeRegistry&) = delete;

    // The one registry of the process, created (with its built-ins) on first
    // use; safe when several threads make the first call together.
    static NodeRegistry& instance();

    // Message thread. Replaces every field of the kind with the same id in
    // place, or appends a new kind.
    void registerKind (NodeKindSpec spec);

    // Message thread. Copies the registered kind, gives the copy this factory
    // and registers it; returns false (and changes nothing) for an unknown kind.
    bool attachFactory (juce::StringRef kind, NodeFactory factory);

    // Any thread; never allocates or blocks. Exact, case-sensitive match.
    const NodeKindSpec* find (juce::StringRef kind) const noexcept;
    bool contains (juce::StringRef kind) const noexcept;

    // Any thread. The kinds in registration order as currently published.
    std::span<const SpecPtr> kinds() const noexcept;
    std::size_t size() const noexcept;

    // Registers the sixteen structural and control kinds, without factories.
    void installBuiltins();

    static NodeKindSpec meta (const NodeKindId& id, const juce::String& displayName, Carrier domain,
                              std::vector<PortSpec> ports, std::vector<ParamSpec> params);

private:
    struct Table
    {
        std::vector<SpecPtr> kinds;
    };

    std::atomic<const Table*> published { nullptr };
    std::vector<std::unique_ptr<const Table>> keptTables;
    std::mutex writeLock;
};

// Creates a node of a registered kind with a copy of the kind's ports and its
// display name; returns its id, or -1 (document unchanged) for an unknown kind
// or when the document's node counter cannot grow any further.
NodeId addNodeOfKind (GraphDoc& doc, const NodeKindId& kind, double x, double y);
NodeId addNodeOfKind (NodeRegistry& registry, GraphDoc& doc, const NodeKindId& kind, double x, double y);

namespace detail
{
// Whether two specs are interchangeable: equal data and either no factories
// or factories of the same callable type (and the same function, for plain
// function pointers).
bool sameKindSpec (const NodeKindSpec& a, const NodeKindSpec& b) noexcept;
} // namespace detail
} // namespace Sonvale::grid
