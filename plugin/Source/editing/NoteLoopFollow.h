#pragma once

// After a note of a note loop moved: its repetitions follow their source
// (start by iteration, key by layer, cents), a moved repetition moving its
// source first, and the links between notes of one repetition take their
// ratios from the source's links. The note lock held; message thread.

namespace Sonvale::editing
{
struct ProjectNotes;

void followLoopSource (ProjectNotes& model, int movedNoteId);
} // namespace Sonvale::editing
