// Cancelling the pen, the track it writes to, the preview over hidden tracks and a pen press on a note.

#include "NoteCreateTestRig.h"

using namespace notecreatetest;

// Pen presses are followed here to their less common ends: a cancel, a track chosen by filter or
// by the roll itself, a preview with an anchor that must not show, and a press that lands on a
// note. The press takes an undo step and installs the active drag modifier. From there the release
// commits the gesture, while cancelActiveDragModifier takes the step back and clears the creation
// state.
TEST (PianoRollNoteCreate, CancelLeavesTheNotesAndTheHistory)
{
    RollRig r;
    auto& roll = *r.roll;
    Pen pen (roll);
    const auto crossed = zibrotest::addStoredNote (*r.p, 64, 5.0f, 1.0f);
    const auto undo = undoCount (*r.p);
    const auto before = idsOf (r);
    pen.down (cell (roll, 1.0f, 64));
    EXPECT_EQ (undoCount (*r.p), undo + 1);
    // The drag gathers an anchor first, so the cancel has something to clear in
    // creationLinkAnchorIds.
    pen.drag (centre (r, crossed));
    // The result is true because a drag was running.
    EXPECT_TRUE (roll.cancelActiveDragModifier());
    EXPECT_EQ (idsOf (r), before);
    EXPECT_EQ (undoCount (*r.p), undo);
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_FALSE (roll.noteCreateDragActive);
    EXPECT_TRUE (roll.creationLinkAnchorIds.empty());
    // Vocal rendering must not stay suppressed after a cancel, since no release follows that would
    // lift it.
    EXPECT_FALSE (r.notes().isVocalRenderSuppressed());
}

// Both rolls are set up so that the processor's selected track is the wrong answer. A wrong choice
// of track therefore shows in the new note's trackId.
TEST (PianoRollNoteCreate, TheTrackFilterAndTheAuxiliaryRollDecideTheTrack)
{
    {
        RollRig r (6);
        auto& roll = *r.roll;
        Pen pen (roll);
        const auto& tracks = r.p->getTrackSettings().getTracks();
        r.p->getTrackSettings().setSelectedTrackId (tracks[1].id);
        // The selected track, index 1, is outside the filter, so the note goes to the first track
        // inside it, index 3, and not to index 5.
        roll.setTrackFilter ({ tracks[3].id, tracks[5].id });
        pen.down (cell (roll, 1.0f, 60));
        pen.up (cell (roll, 1.0f, 60));
        ASSERT_EQ (r.notes().getNotes().size(), 1u);
        EXPECT_EQ (r.notes().getNotes()[0].trackId, tracks[3].id);
    }
    // The auxiliary roll: its own selected track among two auxiliary tracks, not the processor's.
    RollRig r (3);
    auto& roll = *r.roll;
    Pen pen (roll);
    auto& settings = r.p->getTrackSettings();
    // The ids are copied before the moves below, so the test does not rely on the track order
    // after them.
    const int first = settings.getTracks()[0].id, auxA = settings.getTracks()[1].id, auxB = settings.getTracks()[2].id;
    settings.moveTrackToAux (auxA);
    settings.moveTrackToAux (auxB);
    settings.setSelectedTrackId (first);
    roll.showAuxTracks = true;
    roll.useLocalTrackSelection = true;
    // Taking the second auxiliary track also catches a roll that would simply use the first
    // auxiliary track it finds.
    roll.setLocalSelectedTrack (auxB);
    const auto anchor = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, auxB);
    const auto before = idsOf (r);
    roll.selectedNoteIds = { anchor.id };
    // Shift with one selected note makes that note the anchor, so the linked path of creation is
    // tested on this roll as well.
    pen.down (cell (roll, 4.0f, 67), left | shift);
    pen.up (cell (roll, 4.0f, 67), shift);
    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u);
    EXPECT_EQ (made[0].trackId, auxB) << "a linked note lands on the roll's own track";
    EXPECT_EQ (linksOf (r, made[0].id).count (anchor.id), 1u);
}

// With ghost notes off, the other track's note is not shown, and an anchor on it must not give its
// place away with a dot. The second part checks the smallest width of the pending box at a very
// low zoom.
TEST (PianoRollNoteCreate, PreviewSkipsHiddenTracksAndAShotOfAPenDragOverThreeAnchors)
{
    RollRig r (2);
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    roll.showGhostNotes = false;
    Pen pen (roll);
    const int edited = r.p->getTrackSettings().getTracks()[0].id;
    const int other = r.p->getTrackSettings().getTracks()[1].id;
    r.p->getTrackSettings().setSelectedTrackId (edited);
    const auto c4 = zibrotest::addStoredNote (*r.p, 60, 3.0f, 1.0f, edited);
    const auto e4 = zibrotest::addStoredNote (*r.p, 64, 4.5f, 1.0f, edited);
    const auto a4 = zibrotest::addStoredNote (*r.p, 69, 6.0f, 1.0f, edited);
    const auto hidden = zibrotest::addStoredNote (*r.p, 62, 2.0f, 1.0f, other);

    std::map<int, float> dots;
    roll.onPendingPreviewAnchor = [&] (int id, juce::Point<float>, float radius) { dots[id] = radius; };
    const auto at = cell (roll, 1.0f, 67);
    pen.down (at);
    pen.drag (centre (r, c4));
    pen.drag (centre (r, e4));
    pen.drag (centre (r, a4));
    // Going 60 px beyond the last anchor lengthens the pending note, and the three anchors
    // gathered so far stay.
    pen.drag (centre (r, a4) + juce::Point<int> (60, 0));
    EXPECT_EQ (roll.creationLinkAnchorIds, (std::set<int> { c4.id, e4.id, a4.id }));
    roll.creationLinkAnchorIds.insert (hidden.id); // as a Shift anchor on a track neither edited nor shown
    // 540 px is ten beats, and 400 px at 27 px a row reaches from row 74 down to about row 60, so
    // all three anchors are in the picture.
    const juce::Rectangle<int> area (0, roll.midiNoteToY (74), 540, 400);
    r.paint (area);
    EXPECT_EQ (dots, (std::map<int, float> { { c4.id, 3.5f }, { e4.id, 3.5f }, { a4.id, 3.5f } }))
        << "the hidden track's anchor is not drawn";
    // The picture is saved for looking at; no check depends on it. A second one after the release
    // shows the finished note and links.
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("pen-three-anchors.png"));
    // The anchor put in by hand is taken out before the release, which would otherwise treat it as
    // one of the note's anchors.
    roll.creationLinkAnchorIds.erase (hidden.id);
    pen.up (centre (r, a4) + juce::Point<int> (60, 0));
    r.paint (area);
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("pen-three-anchors-made.png"));

    // Zoomed far out the pending box of a click is one pixel long: drawn 4 px wide.
    juce::Rectangle<float> box;
    roll.onPendingPreviewBox = [&] (juce::Rectangle<float> b) { box = b; };
    roll.pixelsPerBeat = 4.0f;
    // The position is worked out after the zoom change, because the x of a beat depends on
    // pixelsPerBeat.
    const auto far = cell (roll, 100.0f, 50);
    pen.down (far);
    // At 4 px a beat a length of one beat or less is at most 4 px. Without this the width check
    // below would not be testing the lower limit.
    ASSERT_LE (roll.creationLength * roll.pixelsPerBeat, 4.0f);
    // The painted area is placed around the click, since beat 100 lies far from the part painted
    // above.
    r.paint ({ far.x - 20, far.y - 40, 80, 80 });
    EXPECT_FLOAT_EQ (box.getWidth(), 4.0f);
    pen.up (far);
}

// One press can start any of several drag modifiers, and the place and keys decide which. The
// table steps across both edge zones one pixel at a time, then adds Alt on and off the note.
TEST (PianoRollNoteCreate, PenPressOnANoteEditsItAndAltOnEmptySpaceDrawsAVelocityLine)
{
    RollRig r;
    auto& roll = *r.roll;
    Pen pen (roll);
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f); // 54 px: 8 px edge zones
    const auto other = zibrotest::addStoredNote (*r.p, 64, 6.0f, 1.0f);
    // The base is 2 px inside the note's beat position and 13 px down its 27 px row, so the cases
    // vary in x alone.
    const int x0 = roll.beatToX (2.0f) + 2, y = roll.midiNoteToY (60) + 13;
    // The type of the active modifier tells what the press started. The resize case also needs
    // fromStart, because both edges use the same type.
    const auto kind = [&]() -> juce::String {
        auto* m = roll.activeDragModifier.get();
        if (m == nullptr)
            return "none";
        if (dynamic_cast<PianoRollComponent::NoteMoveModifier*> (m) != nullptr)
            return "move";
        if (auto* resize = dynamic_cast<PianoRollComponent::NoteResizeModifier*> (m))
            return resize->fromStart ? "resize start" : "resize end";
        if (dynamic_cast<PianoRollComponent::VelocityModifier*> (m) != nullptr)
            return "velocity";
        if (dynamic_cast<PianoRollComponent::PropertyLineModifier*> (m) != nullptr)
            return "velocity line";
        if (dynamic_cast<PianoRollComponent::NoteCreateModifier*> (m) != nullptr)
            return "create";
        return "other";
    };
    struct Case
    {
        juce::Point<int> at;
        int keys;
        const char* want;
    };
    // The start zone ends between x0 + 8 and x0 + 9, and the end zone begins at x0 + 42, 8 px
    // short of x0 + 50. 1200 px is about beat 22, in the same row but well past both notes.
    const Case cases[] = {
        { { x0 + 8, y }, 0, "resize start" },   { { x0 + 9, y }, 0, "move" },
        { { x0 + 41, y }, 0, "move" },          { { x0 + 42, y }, 0, "resize end" },
        { { x0 + 20, y }, juce::ModifierKeys::altModifier, "velocity" },
        { { 1200, y }, juce::ModifierKeys::altModifier, "velocity line" },
        { { 1200, y }, 0, "create" },
    };
    for (const auto& c : cases)
    {
        // Starting with the other note selected proves that a press on the note replaces the
        // selection.
        roll.selectedNoteIds = { other.id };
        const auto undo = undoCount (*r.p);
        pen.down (c.at, left | c.keys);
        EXPECT_EQ (kind(), juce::String (c.want)) << c.at.toString();
        // The velocity line and the creation start on empty space, so there is no pressed note to
        // be selected.
        if (juce::String (c.want) != "velocity line" && juce::String (c.want) != "create")
        {
            EXPECT_EQ (roll.selectedNoteIds, std::set<int> { note.id }) << c.want;
            EXPECT_EQ (undoCount (*r.p), undo + 1) << c.want;
        }
        // The cancel also ends the modifier, so the next case starts with no drag running and with
        // the same undo count.
        roll.cancelActiveDragModifier();
        EXPECT_EQ (undoCount (*r.p), undo) << c.want << ": the cancel drops the press's step";
    }
}
