#pragma once

// The XML form of a graph document: a "Graph" element holding "Nodes" and
// "Edges", nested islands as "Node"/"Subgraph"/"Graph" to any depth. Stored
// inside the session state, undo snapshots, presets and project files, and
// handed in by commands, so documents read here are untrusted: reading is
// bounded (nesting, node, edge and port counts) and refuses what exceeds the
// bounds with a message instead of running out of stack or memory. Text is
// parsed only without document type declarations, so no entity is expanded.
//
// Pure functions; message thread in practice, safe on any thread.

#include "graph/GraphDoc.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace Sonvale::grid
{
struct GraphXmlLimits
{
    int maxGraphDepth = 128;              // island levels below the top document
    int maxElementDepth = 1024;           // element nesting of the whole tree
    std::int64_t maxNodes = 65536;        // over every level
    std::int64_t maxEdges = 262144;       // over every level
    std::int64_t maxPorts = 1 << 20;      // over every node
    std::size_t maxTextBytes = std::size_t (64) << 20;
};

std::unique_ptr<juce::XmlElement> toXml (const GraphDoc& doc);

// Reads any element as a "Graph", whatever its tag; missing values take their
// defaults and the counters are raised past the largest ids. A document beyond
// the limits reads as an empty document and sets *error (when given) to the
// reason; *error is cleared otherwise.
GraphDoc fromXml (const juce::XmlElement& element, juce::String* error = nullptr);
GraphDoc fromXml (const juce::XmlElement& element, const GraphXmlLimits& limits, juce::String* error);

// Parses untrusted XML through the guarded reader: invalid UTF-8, document
// type and entity declarations, stray processing instructions, text larger
// than the limit and elements nested deeper than the limit are refused before
// JUCE's parser sees them. Null with the reason in error on failure. Raw bytes
// from a file or a host go to parseXmlBytes, so they are checked before any
// juce::String is built from them.
std::unique_ptr<juce::XmlElement> parseXmlBytes (std::string_view bytes, const GraphXmlLimits& limits,
                                                 juce::String& error);
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, const GraphXmlLimits& limits,
                                                juce::String& error);

// parseXmlText followed by the bounded fromXml.
bool graphFromXmlText (const juce::String& text, GraphDoc& out, juce::String& error);

namespace detail
{
void writeNode (juce::XmlElement& parent, const Node& node);
Node readNode (const juce::XmlElement& element);
} // namespace detail
} // namespace Sonvale::grid
