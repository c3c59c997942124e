// The edit transaction of the notes area: the undo entry taken at its
// begin, the writes under the note lock, the live steps, the commit's mark
// and the cancel's return to the entry. Message thread.

#include "processor/NoteEdit.h"

#include "processor/NotesAndLinks.h"
#include "processor/NotesAndLinksHooks.h"
#include "processor/TransformStateSnapshot.h"

#include "editing/ProjectNotes.h"
#include "log/DebugLog.h"

#include <utility>

NoteEdit NotesAndLinks::beginEdit (const juce::String& label, NoteEdit::Cancelling cancelling)
{
    return NoteEdit (*this, label, cancelling);
}

NoteEdit::NoteEdit (NotesAndLinks& notesArea, const juce::String& label, Cancelling cancelling)
    : area (&notesArea), serial (notesArea.hooks.takeUndoEntry (label))
{
    if (serial == 0 && cancelling == Cancelling::always)
        before = std::make_unique<TransformStateSnapshot> (captureNotesModel (notesArea.model));
}

NoteEdit::NoteEdit (NoteEdit&& other) noexcept
    : area (other.area), serial (std::exchange (other.serial, 0)), before (std::move (other.before)),
      open (std::exchange (other.open, false)), written (std::exchange (other.written, false))
{
}

NoteEdit::~NoteEdit()
{
    if (open)
        commit();
}

NoteEdit::Writes NoteEdit::write()
{
    jassert (open);
    written = true;
    return Writes (*area);
}

void NoteEdit::step()
{
    written = true;
    area->markNoteLinkDataChanged (false);
}

void NoteEdit::commit()
{
    if (! std::exchange (open, false))
        return;
    before.reset();
    if (std::exchange (written, false))
        area->markNoteLinkDataChanged (true);
}

void NoteEdit::commitUnmarked()
{
    written = false;
    commit();
}

void NoteEdit::cancel()
{
    if (! open)
        return;
    if (serial != 0 && area->hooks.revertUndoEntry (serial))
    {
        open = written = false;
        serial = 0;
        return;
    }
    if (before != nullptr)
    {
        restoreNotesModel (area->model, *before);
        open = written = false;
        before.reset();
        area->hooks.noteLinkDataChanged();
        return;
    }
    // Nothing to go back to: what the edit wrote stays, as a committed edit.
    if (serial != 0)
        appendDebugLog ("[Edit] A cancelled edit could not be undone; it stays as its own undo step");
    commit();
}

NoteEdit::Writes::Writes (NotesAndLinks& notesArea) : held (notesArea.model.noteStore.lock()), area (notesArea) {}

Sonvale::Note* NoteEdit::Writes::note (int id) noexcept { return area.model.noteStore.findNoteForEdit (id); }

const Sonvale::Note* NoteEdit::Writes::find (int id) const noexcept { return area.findNoteById (id); }

Sonvale::editing::NoteStore& NoteEdit::Writes::store() noexcept { return area.model.noteStore; }

Sonvale::harmony::LinkStore& NoteEdit::Writes::links() noexcept { return area.model.linkStore; }

Sonvale::NoteLoop* NoteEdit::Writes::loop (int id) noexcept { return area.findLoopById (id); }

std::vector<Sonvale::NoteLoop>& NoteEdit::Writes::loops() noexcept { return area.model.noteLoops; }

std::vector<Sonvale::Track>& NoteEdit::Writes::tracks() noexcept
{
    area.model.clipNoteIdIndex.invalidate();
    return area.model.tracks;
}
