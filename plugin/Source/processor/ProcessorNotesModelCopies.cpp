// Whole copies of the notes model (notes, links, loops, clips, next ids):
// the transform sessions' snapshots and the copy a cancellable edit keeps
// when no undo entry stands for it. Message thread.

#include "processor/TransformStateSnapshot.h"

#include "editing/ProjectNotes.h"
#include "editing/ScopedNoteLock.h"

TransformStateSnapshot captureNotesModel (const Sonvale::editing::ProjectNotes& model)
{
    TransformStateSnapshot s;
    const Sonvale::editing::ScopedNoteLock held (model.noteStore.lock());
    s.notes = model.noteStore.notes().toVector();
    s.links = model.linkStore.links();
    s.noteLoops = model.noteLoops;
    for (const auto& t : model.tracks)
        s.clips.push_back ({ t.id, t.clips });
    s.nextNoteId = model.noteStore.peekNextNoteId();
    s.nextLinkId = model.linkStore.nextLinkId();
    s.nextLoopId = model.nextLoopId.load();
    return s;
}

void restoreNotesModel (Sonvale::editing::ProjectNotes& model, const TransformStateSnapshot& s)
{
    const Sonvale::editing::ScopedNoteLock held (model.noteStore.lock());
    model.noteStore.editAllNotes ([&s] (std::vector<Sonvale::Note>& notes) { notes = s.notes; });
    model.linkStore.mutableLinks() = s.links;
    model.noteLoops = s.noteLoops;
    for (const auto& kept : s.clips)
        for (auto& t : model.tracks)
            if (t.id == kept.trackId)
                t.clips = kept.clips;
    model.noteStore.setNextNoteId (s.nextNoteId);
    model.linkStore.setNextLinkId (s.nextLinkId);
    model.nextLoopId.store (s.nextLoopId);
    model.noteStore.rebuildNoteIdIndex();
    model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
}
