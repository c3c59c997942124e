#pragma once

// The hosted plug-in nodes of the first track's graph instrument, read and
// changed through compiled-once calls (GraphHostedPluginsRig.cpp), so the
// graph hosting tests need not parse the graph engine or the backends.
// Backends are compared by address: each call hands back the address of the
// whole backend object, or null.

#include <juce_core/juce_core.h>

#include <cstddef>

class ProcessorFacets;

namespace graphhostedtest
{
// How many hosted entries the scope holds (0 when the scope is unknown).
std::size_t scopeEntries (const ProcessorFacets& p, juce::int64 scope);
// Whether the node's entry is still starting; the entry must exist.
bool entrySpawning (const ProcessorFacets& p, juce::int64 scope, int nodeId);
// The backend the node's entry holds; the entry must exist.
const void* entryBackend (const ProcessorFacets& p, juce::int64 scope, int nodeId);
// The backend of the node's ready entry; null while none is ready.
const void* readyBackend (ProcessorFacets& p, juce::int64 scope, int nodeId);
// The file or identifier the ready entry's instance reports.
juce::String readyFileOrIdentifier (ProcessorFacets& p, juce::int64 scope, int nodeId);
// Whether the compiled graph holds a hosted node object with that id.
bool hasNodeObject (ProcessorFacets& p, int nodeId);
// The backend the compiled node object uses (null when none or no node).
const void* nodeBackend (ProcessorFacets& p, int nodeId);
// Sets the graph's own document again: the graph recompiles into new node objects.
void recompileGraph (ProcessorFacets& p);
// Removes the node from the graph's document and sets the document.
void removeGraphNode (ProcessorFacets& p, int nodeId);
} // namespace graphhostedtest
