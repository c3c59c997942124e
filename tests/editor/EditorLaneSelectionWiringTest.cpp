// The lane panel's note selection moves the roll's velocity anchor only to
// existing notes.

#include "EditorWiringRig.h"

#include "lanes/MidiCCLanePanel.h"

namespace
{
using namespace editortest;

// Calls the lane panel's callback as the panel would and reads the result from the roll: the
// selection, the velocity anchor and the number of selection notices.
TEST (EditorTimelineWiring, LaneSelectionMovesTheVelocityAnchorOnlyToExistingNotes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (1);
    const int a = addNote (r.p(), 60, 0.0f, 1.0f, 40, ids[0]);
    const int b = addNote (r.p(), 62, 1.0f, 1.0f, 127, ids[0]);
    // The case that picks the largest id expects b, which holds only if ids grow in order of
    // creation.
    ASSERT_LT (a, b);

    struct Case
    {
        const char* name;
        int anchorBefore;
        std::set<int> ids;
        int anchorId, anchorValue;
    };
    // The notes have velocities 40 and 127, while the anchor value is preset to 90. A result of 90
    // therefore means the value was left alone, and 40 in the first case shows it is read again
    // from the note even when the anchor id stays.
    const Case cases[] = {
        { "the anchor in the set stays", a, { a, b }, a, 40 },
        { "else the largest id", 999999, { a, b }, b, 127 },
        { "only deleted ids: the anchor is kept", 7, { 999998, 999999 }, 7, 90 },
        { "an empty set keeps the anchor", 7, {}, 7, 90 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case sets the roll's state again, since the previous one left its own anchor
        // behind.
        rollFields (e.pianoRoll).velocityAnchorNoteId = c.anchorBefore;
        rollFields (e.pianoRoll).velocityAnchorValue = 90;
        rollFields (e.pianoRoll).selectedNoteAddresses["x"] = 1;
        int selectionCalls = 0;
        rollFields (e.pianoRoll).onSelectionChanged = [&] { ++selectionCalls; };
        e.ccLanePanel.onNoteSelectionChanged (c.ids);
        // The ids are stored as given, deleted ones included; only the anchor depends on the note
        // existing.
        EXPECT_EQ (rollFields (e.pianoRoll).selectedNoteIds, c.ids);
        EXPECT_TRUE (rollFields (e.pianoRoll).selectedNoteAddresses.empty());
        EXPECT_EQ (rollFields (e.pianoRoll).velocityAnchorNoteId, c.anchorId);
        EXPECT_EQ (rollFields (e.pianoRoll).velocityAnchorValue, c.anchorValue);
        EXPECT_EQ (selectionCalls, 1);
    }
}
} // namespace
