#pragma once

// The arranger's reads of the notes area: the notes, the timeline's items and
// length, a track's free MIDI bounds. Answered in ArrangerNoteReads.cpp alone,
// so an edit of the area's read header recompiles that one file of the
// arranger. Made on the spot from the processor the arranger shows.

#include "model/Note.h"

#include <vector>

class ProcessorFacets;
namespace Sonvale
{
struct ArrangerTimelineItem;
}

class ArrangerNotes
{
public:
    explicit ArrangerNotes (ProcessorFacets& p) noexcept : processor (p) {}

    std::vector<Sonvale::Note> getNotes() const;
    std::vector<Sonvale::ArrangerTimelineItem> getArrangerTimelineItems() const;
    int getArrangerContentBeats() const;
    bool getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const;

private:
    ProcessorFacets& processor;
};
