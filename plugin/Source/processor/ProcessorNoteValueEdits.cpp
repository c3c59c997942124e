/*
 * Applies one caller-supplied edit to a set of stored notes, either to one chosen value or to the
 * details of notes that carry a sample overlay. Both functions look the ids up under the note
 * lock, skip unknown ones, release the lock and then raise the note-link and dirty marks once for
 * the whole batch. If no note was reached, no mark is raised and the result is 0.
 */
#include "processor/NoteValueEdits.h"

#include "model/Note.h"
#include "processor/NoteStoreAccess.h"
#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"

namespace zibro::noteedits
{
int editStoredNoteValues (ProcessorFacets& processor, const std::set<int>& noteIds, NoteValueField field,
                          const std::function<int (int)>& edit)
{
    auto& notes = processor.getNoteStoreAccess();
    int visited = 0;
    {
        auto held = notes.lockNotes();
        for (int id : noteIds)
        {
            auto* note = notes.findNoteForEdit (id);
            if (note == nullptr)
                continue;
            auto& value = field == NoteValueField::velocity ? note->velocity
                          : field == NoteValueField::pan    ? note->pan
                                                            : note->expression;
            value = edit (value);
            // Counted even when the edit returns the old value: ids 4 and 9, with 9 unknown, give
            // 1.
            ++visited;
        }
    }
    if (visited == 0)
        return 0;
    notes.markNoteLinkDataChanged (true);
    processor.getDirtyMarks().markStateDirty();
    return visited;
}

int editStoredSampleNotes (ProcessorFacets& processor, const std::set<int>& noteIds,
                           const std::function<void (Sonvale::NoteDetails&)>& edit)
{
    auto& notes = processor.getNoteStoreAccess();
    int edited = 0;
    {
        auto held = notes.lockNotes();
        for (int id : noteIds)
        {
            auto* note = notes.findNoteForEdit (id);
            if (note == nullptr || ! note->hasSampleOverlay())
                continue;
            edit (note->editDetails());
            ++edited;
        }
    }
    if (edited == 0)
        return 0;
    notes.markNoteLinkDataChanged (true);
    processor.getDirtyMarks().markStateDirty();
    return edited;
}
} // namespace zibro::noteedits
