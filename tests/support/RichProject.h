#pragma once

// A small session that uses much of what a project can hold, built on a
// processor the way the editing code builds it: four tracks (the second a
// virtual-analogue track with a changed engine, the third an FM track),
// free notes with links and a note loop, a looping MIDI clip, controller
// and automation lanes, and insert chains (built-in effects and a hosted
// plug-in waiting for its library, with its state).

#include "processor/ProcessorFacets.h"

#include <vector>

namespace zibrotest
{
struct RichProject
{
    std::vector<int> trackIds;
    std::vector<int> noteIds; // free notes, in the order made
    std::vector<int> linkIds;
    int loopId = -1;
    int clipId = 7; // on the first track, three passes of four beats
    std::vector<int> clipNoteIds;
};

// A built-in effect on the chain at a track position; its index, -1 when unknown.
int addBuiltInEffect (ProcessorFacets& p, int trackIndex, const char* name, std::vector<float> params);

RichProject buildRichProject (ProcessorFacets& p);
} // namespace zibrotest
