// The processor's answer to a note edit: the generation advances, and only a
// scheduling mark starts the state timer.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackSettings.h"
#include "processor/DirtyMarks.h"
#include "support/ScopedTempHome.h"
#include "model/Note.h"

#include <gtest/gtest.h>

TEST (ProcessorNotes, AppendIndexesAdvancesAndQuietMarkLeavesTimerAlone)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    ASSERT_FALSE (p.getDirtyMarks().isStateTimerRunning());

    // Later checks count from this baseline, so they do not depend on where start-up left the
    // generation: the quiet mark must give before + 1 and the append before + 2.
    const auto before = p.getNotesAndLinks().getNoteLinkGeneration();
    p.getNotesAndLinks().markNoteLinkDataChanged (false);
    EXPECT_EQ (p.getNotesAndLinks().getNoteLinkGeneration(), before + 1);
    EXPECT_FALSE (p.getDirtyMarks().isStateTimerRunning());
    EXPECT_FALSE (p.getDirtyMarks().isStateDirtyPending());

    // This list is held across the append. The later check that it is still empty, while a fresh
    // read shows one note, proves that an edit publishes a new list and never changes the one a
    // reader already holds.
    const auto empty = p.getNotesAndLinks().getTimelineNotesShared();
    Sonvale::Note n;
    n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    n.trackId = p.getTrackSettings().getTracks().front().id;
    n.startBeat = 200.0f;
    n.lengthBeats = 0.5f;
    p.getNotesAndLinks().appendStoredNote (n);
    EXPECT_EQ (p.getNotesAndLinks().getNoteLinkGeneration(), before + 2);
    EXPECT_TRUE (p.getDirtyMarks().isStateDirtyPending());
    EXPECT_TRUE (p.getDirtyMarks().isStateTimerRunning());
    EXPECT_EQ (p.getDirtyMarks().getStateTimerInterval(), 2000);
    ASSERT_NE (p.getNotesAndLinks().findNoteById (n.id), nullptr);
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 1u);
    EXPECT_TRUE (empty->empty());
    EXPECT_EQ (p.getNotesAndLinks().getTimelineNotes().size(), 1u);
    // The note ends at 200 + 0.5 = 200.5 beats. The expected length is a whole number well past
    // that, so the content leaves room behind the last note.
    EXPECT_EQ (p.getNotesAndLinks().getArrangerContentBeats(), 265);
    EXPECT_EQ (p.getNotesAndLinks().getChannelsWithNotes().size(), 1u);
    float lo, hi;
    int count;
    // The two bounds are only passed to be filled in; the test looks at the return value and the
    // count.
    EXPECT_TRUE (p.getNotesAndLinks().getTrackFreeformMidiBounds (n.trackId, lo, hi, count));
    EXPECT_EQ (count, 1);
}
