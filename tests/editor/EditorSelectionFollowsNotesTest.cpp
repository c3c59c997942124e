// Notes deleted or replaced by any path leave the selection: both rolls',
// the command server's record of it, and with them the transform toolbar.

#include "EditorWiringRig.h"

#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;

TEST (EditorSelection, NotesDeletedElsewhereOrReplacedLeaveEverySelection)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& record = r.p().getProgramServices().getEditorLink().selectedNoteIds;
    const int track = r.trackIds (1)[0];
    const int a = addNote (r.p(), 60, 0.0f, 1.0f, 100, track);
    const int b = addNote (r.p(), 64, 0.0f, 1.0f, 100, track);
    const int c = addNote (r.p(), 67, 2.0f, 1.0f, 100, track);
    e.pianoRoll.setSelectedNotes ({ a, b, c });
    e.timerCallback();
    ASSERT_EQ (record, (std::set<int> { a, b, c }));
    ASSERT_TRUE (e.quantizeButton.isVisible());

    // Deleted by the notes area itself (a command, the lattice, an undo): the tick drops it.
    r.p().getNotesAndLinks().deleteNoteById (b);
    e.timerCallback();
    EXPECT_EQ (e.pianoRoll.selectedNoteIds, (std::set<int> { a, c }));
    EXPECT_EQ (record, (std::set<int> { a, c }));

    // Every selected note deleted: nothing stays selected, the record forgets them too.
    r.p().getNotesAndLinks().deleteNoteById (a);
    r.p().getNotesAndLinks().deleteNoteById (c);
    e.timerCallback();
    EXPECT_TRUE (e.pianoRoll.selectedNoteIds.empty());
    EXPECT_TRUE (record.empty());
    EXPECT_FALSE (e.quantizeButton.isVisible()) << "the transform toolbar follows the selection";

    // New Project: the ids may name new notes now, so nothing of the old selection stays.
    const int d = addNote (r.p(), 62, 0.0f, 1.0f, 100, track);
    e.pianoRoll.setSelectedNotes ({ d });
    e.timerCallback();
    r.p().getProjectSession().startNewProject();
    zibrotest::pumpPending();
    const int reused = addNote (r.p(), 50, 0.0f, 1.0f, 100, 0);
    e.timerCallback();
    EXPECT_TRUE (e.pianoRoll.selectedNoteIds.empty()) << "note " << reused << " was never selected";
    EXPECT_TRUE (record.empty());
}
} // namespace
