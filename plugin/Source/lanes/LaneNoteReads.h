#pragma once

// The lanes' reads of the note store, at once under the note lock (a const
// view). Answered in LaneNoteReads.cpp alone, so an edit of the notes area's
// read header recompiles that one file of the lanes. Made on the spot from
// the processor the lanes edit.

#include "processor/NoteReads.h"

class ProcessorFacets;

class LaneNotes
{
public:
    explicit LaneNotes (ProcessorFacets& p) noexcept : processor (p) {}

    [[nodiscard]] NoteReads read() const;

private:
    ProcessorFacets& processor;
};
