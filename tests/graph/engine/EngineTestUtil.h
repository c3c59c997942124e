/*
 * Builds graph documents by node id, compiles them and provides host buffers for audio blocks.
 * Tests fill a GraphDoc through the helpers, then hand the compiled result to an engine.
 */
#pragma once

#include "graph/Graph.h"
#include "graph/engine/Engine.h"

#include <gtest/gtest.h>

namespace enginetest
{
namespace g = Sonvale::grid;

// Test-only control kinds: "test.const" (one control output = param "value")
// and "test.sum" (sum of two control inputs on one output).
void installTestKinds();

inline int addNode (g::GraphDoc& doc, const char* kind) { return g::addNodeOfKind (doc, kind, 0.0, 0.0).value; }

inline void connect (g::GraphDoc& doc, int fromNode, int fromPort, int toNode, int toPort, g::Carrier c,
                     bool feedback = false)
{
    doc.addEdge ({ fromNode, fromPort }, { toNode, toPort }, c);
    // Relies on addEdge having appended the new edge at the back.
    doc.edges.back().isFeedback = feedback;
}

// An id that is not in the document changes nothing and reports no error.
inline void setParam (g::GraphDoc& doc, int node, const char* id, double v)
{
    for (auto& n : doc.nodes)
        if (n.id.value == node)
            g::setNodeParam (n, juce::Identifier (id), v);
}

inline std::shared_ptr<const g::CompiledGraph> compileDoc (const g::GraphDoc& doc)
{
    // The document is copied first, so nodes and edges added to doc later do not reach the
    // compiled graph.
    return g::compile (std::make_shared<const g::GraphDoc> (doc));
}

// Planar stereo host buffers for one block.
struct HostBlock
{
    std::vector<float> in, out;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    g::RawBlockIO io;

    // Samples lie channel after channel: with 2 channels of 8 samples, channel 1 starts at index
    // 8. io points into these vectors, so they must keep their size, and a copied HostBlock would
    // still refer to the original's buffers.
    HostBlock (int channels, int samples)
        : in ((size_t) (channels * samples), 0.0f), out ((size_t) (channels * samples), 0.0f)
    {
        for (int c = 0; c < channels; ++c)
        {
            inPtrs.push_back (in.data() + c * samples);
            outPtrs.push_back (out.data() + c * samples);
        }
        io.inputs = inPtrs.data();
        io.outputs = outPtrs.data();
        io.channels = channels;
        io.samples = samples;
    }
    float* inCh (int c) { return in.data() + (size_t) c * (size_t) io.samples; }
    float* outCh (int c) { return out.data() + (size_t) c * (size_t) io.samples; }
};
} // namespace enginetest
