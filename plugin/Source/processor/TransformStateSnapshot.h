#pragma once

// The note-level model a transform session takes when it opens and puts
// back before each preview, on cancel and before the apply (UndoSteps takes
// and restores it). Apart from UndoSteps.h so that the views and dialogs
// that hold one need not see the undo history.

#include "model/Clip.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"

#include <vector>

namespace Sonvale::editing
{
struct ProjectNotes;
}

struct TransformStateSnapshot
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::NoteLoop> noteLoops;
    // Each track's clips: a gesture may diverge a clip's loop pass.
    // A restore gives them back to the tracks of those ids still there.
    struct TrackClips
    {
        int trackId = -1;
        std::vector<Sonvale::Clip> clips;
    };
    std::vector<TrackClips> clips;
    int nextNoteId = 1;
    int nextLinkId = 1;
    int nextLoopId = 1;
};

// The notes model's copy, taken under the note lock (ProcessorNotesModelCopies.cpp).
TransformStateSnapshot captureNotesModel (const Sonvale::editing::ProjectNotes& model);
// The model put back from the copy under the note lock, its indexes rebuilt;
// the caller marks the change.
void restoreNotesModel (Sonvale::editing::ProjectNotes& model, const TransformStateSnapshot& snapshot);
