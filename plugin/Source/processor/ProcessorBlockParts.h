#pragma once

// What the processor holds of the block by pointer: the block context, the
// playback generator that renders through it and the output meters. In this
// order, so the generator is gone before the context it holds.

#include "playback/MidiGenerator.h"
#include "playback/OutputMeters.h"
#include "processor/BlockRenderContext.h"

struct ProcessorBlockParts
{
    explicit ProcessorBlockParts (SonvaleProcessor& processor) : blockContext (processor) {}

    BlockRenderContext blockContext;
    MidiGenerator midiGenerator;
    Playback::OutputMeters meters;
};
