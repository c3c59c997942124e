// The pen's creation drag through the mouse handlers on a real processor:
// lengths from clicks and drags, anchors along the path (one per pitch
// class), the press on another track's note, Shift's anchor, 12-TET only,
// cancel, the track filter and the auxiliary roll's own track; and the
// pending preview drawn while it runs.

#include "NoteCreateTestRig.h"

using namespace notecreatetest;

// Pen gestures run as press, drags and release. The press sets the pitch, the start and possibly
// an anchor, the drag sets the length and gathers further anchors in the roll's creation sets, and
// the release turns all of that into one note with its links. Tests take the note ids before a
// gesture and use madeSince to pick out what it made. The paint hooks report the pending preview
// between press and release.
TEST (PianoRollNoteCreate, ClickGivesTheGridStepAndDragsSnapNeverBelowTheMinimum)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Pen pen (roll);
    const float pressBeat = 2.0f;
    const float step = roll.getSnapGridSizeAtBeat (pressBeat);
    // The step may be finer than the shortest allowed note, so the larger of the two is the floor
    // for a dragged length.
    const float minimum = std::max (step, PianoRollComponent::MIN_NOTE_LENGTH);
    // This is read before the loop and compared in the click case, which therefore has to come
    // first: a drag changes the remembered length.
    const float lastLength = rolltest::lastNoteLength (r.notes());

    struct Case
    {
        int dx; // pixels right of the press (0: a click)
        bool click;
    };
    for (const auto c : { Case { 0, true }, Case { 100, false }, Case { 37, false }, Case { 3, false },
                          Case { -80, false } })
    {
        // Clearing leaves one note to find per case and keeps the next press on empty space, where
        // the pen creates instead of editing.
        r.notes().clearAllNotes();
        const auto at = cell (roll, pressBeat, 62);
        pen.down (at);
        EXPECT_TRUE (r.notes().getNotes().empty()) << "nothing is made at the press";
        if (! c.click)
            pen.drag (at + juce::Point<int> (c.dx, 40)); // a vertical part does not change the pitch
        pen.up (at + juce::Point<int> (c.dx, 40));
        const auto made = r.notes().getNotes();
        ASSERT_EQ (made.size(), 1u) << c.dx;
        // A click takes one grid step. A drag takes the snapped distance from the press, raised to
        // the minimum: -80 px gives a negative distance, so max returns the minimum.
        const float want = c.click ? step
                                   : std::max (roll.snapBeatToGrid (roll.xToBeat (at.x + c.dx) - pressBeat), minimum);
        EXPECT_FLOAT_EQ (made[0].lengthBeats, want) << c.dx << " px";
        EXPECT_FLOAT_EQ (made[0].startBeat, pressBeat);
        EXPECT_EQ (made[0].midiNote, 62);
        EXPECT_EQ (roll.selectedNoteIds, std::set<int> { made[0].id });
        if (c.click)
            EXPECT_FLOAT_EQ (rolltest::lastNoteLength (r.notes()), lastLength) << "a click leaves it";
        else
            EXPECT_FLOAT_EQ (rolltest::lastNoteLength (r.notes()), want);
        if (c.dx < 0)
        {
            EXPECT_FLOAT_EQ (made[0].lengthBeats, minimum) << "leftward: the minimum";
        }
    }
}

TEST (PianoRollNoteCreate, ThePathLinksOneNotePerPitchClassAndThePreviewShowsThem)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Pen pen (roll);
    const auto c4 = zibrotest::addStoredNote (*r.p, 60, 4.0f, 1.0f);
    const auto e4 = zibrotest::addStoredNote (*r.p, 64, 6.0f, 1.0f);
    const auto c5 = zibrotest::addStoredNote (*r.p, 72, 8.0f, 1.0f);
    const auto before = idsOf (r);
    const auto at = cell (roll, 1.0f, 67);

    std::map<int, float> dots;
    juce::Rectangle<float> box;
    // The hooks write into the locals above while painting, and dots gathers one radius per anchor
    // id.
    roll.onPendingPreviewAnchor = [&] (int id, juce::Point<float>, float radius) { dots[id] = radius; };
    roll.onPendingPreviewBox = [&] (juce::Rectangle<float> b) { box = b; };

    pen.down (at);
    r.paint();
    EXPECT_TRUE (dots.empty());
    // The box is as wide as the pending length in pixels, but at least 4 px, so a very short note
    // stays visible.
    EXPECT_FLOAT_EQ (box.getWidth(), std::max (4.0f, roll.creationLength * roll.pixelsPerBeat));
    pen.drag (centre (r, c4));
    pen.drag (centre (r, e4));
    // 72 and 60 are both 0 modulo 12, so crossing C5 after C4 adds no anchor.
    pen.drag (centre (r, c5));
    EXPECT_EQ (roll.creationLinkAnchorIds, (std::set<int> { c4.id, e4.id }));
    EXPECT_EQ (roll.creationAnchorNoteId, c4.id) << "the first crossed";
    // The hook adds to the map and does not remove from it, so it is emptied before a paint whose
    // exact contents are checked.
    dots.clear();
    r.paint();
    EXPECT_EQ (dots, (std::map<int, float> { { c4.id, 3.5f }, { e4.id, 3.5f } }));
    EXPECT_EQ (std::count (r.layers.begin(), r.layers.end(), PianoRollComponent::PaintLayer::pendingLinkPreview), 1);

    pen.up (centre (r, c5));
    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u);
    EXPECT_EQ (made[0].midiNote, 67);
    const auto masters = linksOf (r, made[0].id);
    EXPECT_EQ (masters.size(), 2u);
    EXPECT_EQ (masters.count (c4.id), 1u);
    EXPECT_EQ (masters.count (e4.id), 1u);
    EXPECT_EQ (masters.count (c5.id), 0u) << "C5 shares C4's pitch class";
    // 67 - 60 is 7 semitones, which is measured as 3:2.
    EXPECT_EQ (masters.at (c4.id), (std::pair { 3, 2 })) << "G over C: a fifth";

    dots.clear();
    box = {};
    r.paint();
    EXPECT_TRUE (dots.empty()) << "no preview once the note exists";
    EXPECT_TRUE (box.isEmpty());
}

// An anchor under the press overrides the clip. The clip on the edited track covers the pressed
// beat and would otherwise take the new note, as the second half shows, but a note linked to
// another track's note is stored free.
TEST (PianoRollNoteCreate, PressOnAnotherTracksNoteMakesAFreeUnisonLinkedNoteEvenInsideAClip)
{
    RollRig r (2);
    auto& roll = *r.roll;
    roll.setSnapDivision (4);
    Pen pen (roll);
    const int edited = r.p->getTrackSettings().getTracks()[0].id;
    const int other = r.p->getTrackSettings().getTracks()[1].id;
    // The edited track must differ from the ghost's track, because a pen press on a note of the
    // edited track edits that note instead of creating one.
    r.p->getTrackSettings().setSelectedTrackId (edited);
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 2, { 40 });
    const auto ghost = zibrotest::addStoredNote (*r.p, 55, 2.0f, 1.0f, other);
    const auto before = idsOf (r);

    std::map<int, float> dots;
    roll.onPendingPreviewAnchor = [&] (int id, juce::Point<float>, float radius) { dots[id] = radius; };
    const auto at = centre (r, ghost);
    pen.down (at);
    EXPECT_EQ (roll.creationUnisonAnchorIds, std::set<int> { ghost.id });
    r.paint();
    // A unison anchor is drawn with radius 4.5, against 3.5 for an anchor crossed on the path.
    EXPECT_EQ (dots, (std::map<int, float> { { ghost.id, 4.5f } })) << "a unison anchor's dot";
    pen.up (at);

    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u) << "a stored (free) note, not a clip note";
    EXPECT_EQ (made[0].trackId, edited);
    EXPECT_EQ (made[0].fromClipId, -1);
    // The new note takes the ghost's pitch, 55 over 55, hence the ratio 1:1.
    EXPECT_EQ (linksOf (r, made[0].id), (std::map<int, std::pair<int, int>> { { ghost.id, { 1, 1 } } }));

    // Without an anchor the same place makes a clip note.
    const auto clipNotesBefore = rolltest::clipOf (*r.p, 0, 1)->notes.size();
    pen.down (cell (roll, 1.0f, 70));
    pen.up (cell (roll, 1.0f, 70));
    EXPECT_EQ (rolltest::clipOf (*r.p, 0, 1)->notes.size(), clipNotesBefore + 1);
    // The clip note went into the clip's own list, so the stored notes still hold just the one
    // made by the first press.
    EXPECT_EQ (madeSince (r, before).size(), 1u);
}

// With Shift the anchor comes from the selection rather than from the path. Three notes are
// selected and one link results, to the smallest id, not by pitch or by the order they were listed
// in.
TEST (PianoRollNoteCreate, ShiftLinksToTheLowestSelectedIdAndKeepsTheSelection)
{
    RollRig r;
    auto& roll = *r.roll;
    Pen pen (roll);
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 0.0f, 1.0f);
    const auto c = zibrotest::addStoredNote (*r.p, 67, 0.0f, 1.0f);
    const auto before = idsOf (r);
    roll.selectedNoteIds = { c.id, b.id, a.id };
    const auto at = cell (roll, 4.0f, 72);
    pen.down (at, left | shift);
    // The button is already up at the release, so Shift is passed alone.
    pen.up (at, shift);
    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u);
    EXPECT_EQ (linksOf (r, made[0].id).size(), 1u);
    EXPECT_EQ (linksOf (r, made[0].id).count (std::min ({ a.id, b.id, c.id })), 1u);
    // The new note joins the selection here, while a pen click without Shift selects the new note
    // alone.
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { a.id, b.id, c.id, made[0].id }));
}

// The press anchor and the path anchors are treated differently when the parameter is on. The
// ghost under the press is still recorded, which keeps the note out of the clip, but the crossed
// note is ignored and the release creates no link at all.
TEST (PianoRollNoteCreate, TwelveTetOnlyGathersNoAnchorsButThePressAnchorStillMakesAFreeNote)
{
    RollRig r (2);
    auto& roll = *r.roll;
    Pen pen (roll);
    const int edited = r.p->getTrackSettings().getTracks()[0].id;
    const int other = r.p->getTrackSettings().getTracks()[1].id;
    r.p->getTrackSettings().setSelectedTrackId (edited);
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 2, { 40 });
    const auto ghost = zibrotest::addStoredNote (*r.p, 55, 2.0f, 1.0f, other);
    const auto crossed = zibrotest::addStoredNote (*r.p, 64, 5.0f, 1.0f, edited);
    zibrotest::setRawParameter (*r.p, "twelvetETOnly", 1.0f);
    const auto before = idsOf (r);

    // The press is at beat 2.5, inside the clip, so without the anchor this note would belong to
    // the clip.
    pen.down (centre (r, ghost));
    pen.drag (centre (r, crossed));
    EXPECT_EQ (roll.creationLinkAnchorIds, std::set<int> { ghost.id }) << "the path adds none";
    pen.up (centre (r, crossed));
    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 1u) << "free, though it starts inside the clip";
    EXPECT_TRUE (r.notes().getLinks().empty());
}
