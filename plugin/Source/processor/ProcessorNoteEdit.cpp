// The edit transaction of the notes area: the undo entry taken at its
// begin, the writes under the note lock, the live steps, the commit's mark
// and the cancel's return to the entry. Message thread.

#include "processor/NoteEdit.h"

#include "processor/NotesAndLinks.h"
#include "processor/NotesAndLinksHooks.h"
#include "processor/TransformStateSnapshot.h"

#include "editing/ProjectNotes.h"
#include "harmony/LinkStore.h"
#include "log/DebugLog.h"
#include "model/NoteLoop.h"
#include "model/Track.h"

#include <utility>

// Edits are movable objects. The begin calls choose which undo entry is taken, the constructor
// keeps its serial or, lacking one, may keep a copy of the model, and commit or cancel closes the
// edit. Writes holds the note lock for as long as it lives and announces nothing itself; step
// gives the live notice and remembers that commit owes the final one. An edit still open when
// destroyed commits. NoteReads is the reading side and holds the same lock for its lifetime.
NoteEdit NotesAndLinks::beginEdit (const juce::String& label, NoteEdit::Cancelling cancelling)
{
    return NoteEdit (*this, label, cancelling, NoteEdit::Entry::fields);
}

NoteEdit NotesAndLinks::beginSessionEdit (const juce::String& label)
{
    return NoteEdit (*this, label, NoteEdit::Cancelling::fromUndoEntry, NoteEdit::Entry::wholeSession);
}

void NotesAndLinks::returnToSnapshot (const TransformStateSnapshot& snapshot)
{
    restoreNotesModel (model, snapshot);
    hooks.noteLinkDataChanged();
}

// No entry is taken, so the serial is 0 and no copy is kept: a cancel finds nothing to go back to
// and commits what was written.
NoteEdit NotesAndLinks::continueLastStep()
{
    return NoteEdit (*this, {}, NoteEdit::Cancelling::fromUndoEntry, NoteEdit::Entry::takenAlready);
}

namespace
{
std::uint64_t undoEntryFor (NotesAndLinksHooks& hooks, const juce::String& label, NoteEdit::Entry entry)
{
    switch (entry)
    {
        case NoteEdit::Entry::fields: return hooks.takeUndoEntry (label);
        case NoteEdit::Entry::wholeSession: return hooks.takeSessionUndoEntry (label);
        case NoteEdit::Entry::takenAlready: break;
    }
    return 0;
}
} // namespace

NoteEdit::NoteEdit (NotesAndLinks& notesArea, const juce::String& label, Cancelling cancelling, Entry entry)
    : area (&notesArea), serial (undoEntryFor (notesArea.hooks, label, entry))
{
    // The copy stands in only where the hooks gave no serial and the caller asked for
    // Cancelling::always. An edit therefore never holds both a serial and a copy.
    if (serial == 0 && cancelling == Cancelling::always && entry != Entry::takenAlready)
        before = std::make_unique<TransformStateSnapshot> (captureNotesModel (notesArea.model));
}

// The moved-from edit is left closed with serial 0, so its destructor does not commit a second
// time.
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
    return Writes (*area);
}

void NoteEdit::step()
{
    // Without a step, commit sends no notice; a caller that writes without stepping marks the
    // change itself, as cutNotes does.
    written = true;
    area->markNoteLinkDataChanged (false);
}

void NoteEdit::commit()
{
    // The edit is closed before anything else, so a second commit, or the destructor after a
    // commit, does nothing.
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
    // A serial whose entry cannot be reverted falls through to the log line and the commit, since
    // no copy was made beside it.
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

Sonvale::Note& NoteEdit::Writes::noteAt (std::size_t position) noexcept
{
    return area.model.noteStore.noteForEdit (position);
}

const Sonvale::Note* NoteEdit::Writes::find (int id) const noexcept { return area.findNoteById (id); }

Sonvale::editing::NoteStore& NoteEdit::Writes::store() noexcept { return area.model.noteStore; }

Sonvale::harmony::LinkStore& NoteEdit::Writes::links() noexcept { return area.model.linkStore; }

Sonvale::HarmonicLink& NoteEdit::Writes::linkAt (std::size_t position) noexcept
{
    return area.model.linkStore.linkForEditAt (position);
}

Sonvale::HarmonicLink* NoteEdit::Writes::link (int id) noexcept { return area.model.linkStore.linkToWriteNow (id); }

Sonvale::NoteLoop* NoteEdit::Writes::loop (int id) noexcept { return area.findLoopById (id); }

std::vector<Sonvale::NoteLoop>& NoteEdit::Writes::loops() noexcept { return area.model.noteLoops; }

std::vector<Sonvale::Track>& NoteEdit::Writes::tracks() noexcept
{
    // The caller may change clip notes through the reference unseen by the index, so the index is
    // dropped before the tracks are handed out.
    area.model.clipNoteIdIndex.invalidate();
    return area.model.tracks;
}

NoteReads NoteStoreAccess::read() const { return NoteReads (model); }

NoteReads::NoteReads (const Sonvale::editing::ProjectNotes& notes) : held (notes.noteStore.lock()), model (notes) {}

const Sonvale::Note* NoteReads::find (int id) const noexcept { return model.noteStore.findNoteById (id); }

const Sonvale::editing::NoteStore& NoteReads::store() const noexcept { return model.noteStore; }

const Sonvale::harmony::LinkStore& NoteReads::links() const noexcept { return model.linkStore; }

// A walk over the loops: the first one with the id wins, and an unknown id gives null.
const Sonvale::NoteLoop* NoteReads::loop (int id) const noexcept
{
    for (const auto& loop : model.noteLoops)
        if (loop.id == id)
            return &loop;
    return nullptr;
}

const std::vector<Sonvale::NoteLoop>& NoteReads::loops() const noexcept { return model.noteLoops; }

const std::vector<Sonvale::Track>& NoteReads::tracks() const noexcept { return model.tracks; }
