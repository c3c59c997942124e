#pragma once

// A track's node-graph instrument: one per track that ever needed one, kept
// while the processor lives. The engine is never replaced, so its address
// is the record's stable scope id.

#include "graph/GraphDoc.h"

#include <juce_core/juce_core.h>

#include <memory>

// A caller that runs the engine includes graph/engine/ZibroGraphEngine.h.
namespace Sonvale::grid
{
class ZibroGraphEngine;
}

struct GraphInstrument
{
    // Out of line (ProcessorGraphInstruments.cpp), where the engine's type is known.
    GraphInstrument();
    ~GraphInstrument();
    GraphInstrument (GraphInstrument&&) noexcept;
    GraphInstrument& operator= (GraphInstrument&&) noexcept;

    std::unique_ptr<Sonvale::grid::ZibroGraphEngine> engine;
    std::shared_ptr<Sonvale::grid::GraphDoc> doc; // shared with the patch editor
    juce::String name;
    // Set by a block that came out not finite (guarded by the instruments'
    // lock): silent until a new patch or the next preparation.
    bool mutedByFault = false;
};
