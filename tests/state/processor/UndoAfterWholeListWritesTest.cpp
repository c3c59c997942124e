// Every writer that replaces the stored notes as a whole (a load, an import,
// a reset, a track delete) leaves them recorded as changed: the undo steps
// taken after it hold the notes it wrote, not those of the step before it.

#include "processor/ProcessorFacets.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/TransformStateSnapshot.h"
#include "processor/UndoSteps.h"

#include "editing/ScopedNoteLock.h"
#include "model/TimelineInputs.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/NoteListView.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

// Two tracks of notes, more than one change run of them; `pitch` tells two
// such projects apart note by note.
void fill (ProcessorFacets& p, int pitch)
{
    // Note k gets pitch + k % 12 and starts at 0.5 * k, alternating between the two tracks. With
    // pitch 40, note 13 has pitch 41 and starts at 6.5. A fill at 40 uses 40 to 51 and one at 70
    // uses 70 to 81, so the two share no pitch.
    p.getTrackSettings().initializeTracks (2);
    for (int k = 0; k < 600; ++k)
        zibrotest::addStoredNote (p, pitch + k % 12, 0.5f * (float) k, 0.5f, k % 2);
}

::testing::AssertionResult sameNotes (Sonvale::NoteListView a, Sonvale::NoteListView b)
{
    // Settled first, so that the loop can index both lists with the same k.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " notes against " << b.size();
    for (std::size_t k = 0; k < a.size(); ++k)
        if (! Sonvale::sameNote (a[k], b[k]))
            return ::testing::AssertionFailure() << "note " << k;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (UndoAfterWholeListWrites, TheStepsAfterAWriterHoldItsNotes)
{
    zibrotest::ScopedTempHome home;
    const auto file = [] (const char* name) { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name); };
    // One way of replacing the notes of p. The other processor is only a source to copy from, and
    // some writers ignore it. A false result means that a step of the writer reported failure.
    struct Writer
    {
        const char* name;
        std::function<bool (ProcessorFacets& p, ProcessorFacets& other)> write;
    };
    const std::vector<Writer> writers {
        { "state load", [] (ProcessorFacets& p, ProcessorFacets& other) {
             // Neither state call reports a result, so a load that did nothing shows only in the
             // check below that the notes have changed.
             juce::MemoryBlock saved;
             other.getStateInformation (saved);
             p.setStateInformation (saved.getData(), (int) saved.getSize());
             return true;
         } },
        { "recovery load", [] (ProcessorFacets& p, ProcessorFacets& other) {
             // The order matters: the other processor must have written its recovery file before p
             // can load it, and a failed write skips the load.
             return other.getProjectSession().writeAutosave (true) && p.getProjectSession().loadRecoverySnapshot (other.getProjectSession().getRecoveryFile());
         } },
        { "project file import", [&file] (ProcessorFacets& p, ProcessorFacets& other) {
             const auto f = file ("exchange.zibro");
             return other.getFileExchange().exportToZibroFile (f) && p.getFileExchange().importFromZibroFile (f);
         } },
        { "transform restore", [] (ProcessorFacets& p, ProcessorFacets& other) {
             p.getUndoSteps().restoreTransformState (other.getUndoSteps().captureTransformState());
             return true;
         } },
        { "MIDI import", [&file] (ProcessorFacets& p, ProcessorFacets& other) {
             const auto f = file ("exchange.mid");
             return other.getFileExchange().exportToMidiFile (f) && p.getFileExchange().importFromMidiFile (f, {});
         } },
        { "new project", [] (ProcessorFacets& p, ProcessorFacets&) {
             p.getProjectSession().startNewProject();
             return true;
         } },
        { "track delete", [] (ProcessorFacets& p, ProcessorFacets&) {
             // The other track's notes stay, so unlike the loads this writer keeps part of the old
             // list.
             p.getTrackSettings().removeTrack (p.getTrackSettings().getTracks().front().id);
             return true;
         } },
    };
    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.name);
        // Fresh processors for each writer, so no undo step or note of one case reaches the next.
        auto owned = createProcessor (plugin());
        auto& p = *owned;
        auto ownedOther = createProcessor (plugin());
        auto& other = *ownedOther;
        fill (p, 40);
        fill (other, 70);
        // Puts the notes from before the writer into the undo history. These are the ones a later
        // step would wrongly give back if the writer's change went unrecorded.
        p.getUndoSteps().saveUndoState ("Before");
        // A vector of its own, which the writer cannot change through the store.
        const auto before = p.getNotesAndLinks().getNoteStore().notes().toVector();
        ASSERT_TRUE (writer.write (p, other));
        const auto written = p.getNotesAndLinks().getNoteStore().notes().toVector();
        // A writer that left the notes as they were would make the steps below prove nothing.
        ASSERT_FALSE (sameNotes (written, before));

        // Two steps: the second takes what the first left as unchanged.
        for (int step = 0; step < 2; ++step)
        {
            SCOPED_TRACE (step);
            // Taken before the edit, so the step holds the notes as the writer left them.
            p.getUndoSteps().saveUndoState ("Edit");
            // A writer may leave no notes at all, and written.back() needs at least one, so in
            // that case the edit is an added note.
            if (written.empty())
                zibrotest::addStoredNote (p, 50, 1.0f);
            else
            {
                // Held only for the write itself: the lock is released at the end of this branch,
                // before the change is reported.
                const auto held = p.getNotesAndLinks().lockNotes();
                p.getNotesAndLinks().getNoteStore().findNoteForEdit (written.back().id)->midiNote += 1;
            }
            p.getNotesAndLinks().markNoteLinkDataChanged (true);
            p.getUndoSteps().undo();
            // Passing here also means that the second step starts from the written notes again,
            // with the id used for the edit still in the store.
            EXPECT_TRUE (sameNotes (p.getNotesAndLinks().getNoteStore().notes(), written));
        }
    }
}
