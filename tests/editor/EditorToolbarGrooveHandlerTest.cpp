// The toolbar's groove handler: a groove change re-places the stored notes
// as one undo step.

#include "EditorWiringRig.h"

#include "model/Clip.h"
#include "model/Note.h"
#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "processor/Transport.h"

namespace
{
using namespace editortest;

TEST (EditorToolbarSettingHandlers, AGrooveChangeRePlacesTheStoredNotesAsOneUndoStep)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    auto& notes = r.p().getNotesAndLinks();
    const auto ids = r.trackIds (2);
    t.setBaseTimeSignature (4, 4);
    e.applyGlobalGrooveSettings (false, 0.0f, 2);
    // A clip's note on the first track, stored notes on the second.
    notes.addNoteWithParams (60, 0.5f, 0.25f, 100, ids[0]);
    ASSERT_TRUE (r.p().getClipEditing().wrapTrackMidiInClip (ids[0]));
    const int offBeat = notes.addNoteWithParams (62, 0.5f, 0.25f, 100, ids[1]);
    const int downBeat = notes.addNoteWithParams (64, 0.0f, 0.25f, 100, ids[1]);
    const auto clipNoteStart = [&] { return clipsOf (r.p(), ids[0]).front().notes.front().startBeat; };
    const float clipNoteBefore = clipNoteStart();
    const auto noteOf = [&] (int id) { return *notes.findNoteById (id); };

    const auto undo = undoCount (r.p());
    e.applyGlobalGrooveSettings (true, 0.5f, 2);
    EXPECT_EQ (undoCount (r.p()), undo + 1);
    EXPECT_NEAR (noteOf (offBeat).startBeat, 0.625f, 1.0e-5f);
    EXPECT_TRUE (noteOf (offBeat).hasSwingBase);
    EXPECT_NEAR (noteOf (offBeat).swingBaseStartBeat, 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (noteOf (downBeat).startBeat, 0.0f);
    EXPECT_FLOAT_EQ (clipNoteStart(), clipNoteBefore) << "clip notes follow their clip";
    EXPECT_TRUE (t.isGridSwingEnabled());
    EXPECT_EQ (e.swingField.getText(), "50%");
    EXPECT_TRUE (e.grooveButton.getToggleState());

    // The same groove again: no step.
    e.applyGlobalGrooveSettings (true, 0.50001f, 2);
    EXPECT_EQ (undoCount (r.p()), undo + 1);

    // Moved by hand to 0.9, a new amount keeps 0.9 as the straight position.
    {
        auto held = notes.lockNotes();
        notes.findNoteForEdit (offBeat)->startBeat = 0.9f;
    }
    e.applyGlobalGrooveSettings (true, 0.3f, 2);
    EXPECT_NEAR (noteOf (offBeat).startBeat, 0.9f, 1.0e-5f);
    EXPECT_NEAR (noteOf (offBeat).swingBaseStartBeat, 0.9f, 1.0e-5f);

    // Off: back to straight, base cleared; one undo brings the swung note back.
    {
        auto held = notes.lockNotes();
        notes.findNoteForEdit (offBeat)->startBeat = 0.575f;
        notes.findNoteForEdit (offBeat)->swingBaseStartBeat = 0.5f;
    }
    e.applyGlobalGrooveSettings (false, 0.3f, 2);
    EXPECT_NEAR (noteOf (offBeat).startBeat, 0.5f, 1.0e-5f);
    EXPECT_FALSE (noteOf (offBeat).hasSwingBase);
    undoLastStep (r.p());
    EXPECT_NEAR (noteOf (offBeat).startBeat, 0.575f, 1.0e-5f);
}
} // namespace
