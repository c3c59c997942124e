#pragma once

// The lanes' reads of the note store under the note lock. Answered in
// LaneNoteReads.cpp alone, so an edit of the notes area's read header
// recompiles that one file of the lanes. Made on the spot from the processor
// the lanes edit.

#include "editing/ScopedNoteLock.h"

class ProcessorFacets;
namespace Sonvale::editing
{
class NoteStore;
}

class LaneNotes
{
public:
    explicit LaneNotes (ProcessorFacets& p) noexcept : processor (p) {}

    [[nodiscard]] Sonvale::editing::ScopedNoteLock lockNotes() const;
    Sonvale::editing::NoteStore& getNoteStore() const noexcept;

private:
    ProcessorFacets& processor;
};
