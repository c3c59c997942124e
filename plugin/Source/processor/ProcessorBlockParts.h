#pragma once

// What the processor holds of the block by pointer: the playback generator
// and the output meters.

#include "playback/MidiGenerator.h"
#include "playback/OutputMeters.h"

struct ProcessorBlockParts
{
    MidiGenerator midiGenerator;
    Playback::OutputMeters meters;
};
