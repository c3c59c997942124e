// The note move through the mouse handlers on a real processor: rows, time
// limits, equal-division steps, Shift cents, the link snaps and the lock
// zone, loop repetitions, previews, vocal rendering kept off for the drag,
// Escape. The link graph snap and the resize are in
// PianoRollGraphSnapResizeTest.cpp.

#include "NoteDragsTestRig.h"

#include "harmony/IntervalSettings.h"
#include "model/Track.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "processor/HarmonyTools.h"
#include "processor/NotePreviews.h"
#include "support/HostParameters.h"

#include <cmath>
#include <map>

using namespace notedragstest;

// --- the move ---

TEST (PianoRollNoteMove, RowsTimeLimitsUndoAndVocalRendering)
{
    RollRig r;
    auto& roll = *r.roll; // 54 px a beat, 27 px a row
    roll.setSnapDivision (4);
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 4.0f, 1.0f);
    // The 30 cents are there to be lost: without them the zero after the first row step would
    // prove nothing.
    edit (r, note.id, [] (Sonvale::Note& n) { n.centsOffset = 30.0f; });
    const auto at = centre (r, note.id);
    const auto undo = undoCount (*r.p);

    m.down (at);
    EXPECT_EQ (undoCount (*r.p), undo + 1) << "the press takes the one undo step";
    EXPECT_TRUE (r.notes().isVocalRenderSuppressed()) << "off from the press on";
    // A drag is measured in whole rows here, and 26 px of a 27 px row is not yet one.
    m.drag (at + juce::Point<int> (0, -26));
    EXPECT_EQ (stored (r, note.id).midiNote, 60) << "0.99 row: nothing";
    m.drag (at + juce::Point<int> (0, -27));
    EXPECT_EQ (stored (r, note.id).midiNote, 61) << "one row up: a semitone up";
    EXPECT_FLOAT_EQ (stored (r, note.id).centsOffset, 0.0f) << "an unanchored move drops the cents";
    // Drag offsets count from the press, not from the previous drag: one row down gives 60 - 1 =
    // 59, although the note was at 61 a moment ago.
    m.drag (at + juce::Point<int> (0, 27));
    EXPECT_EQ (stored (r, note.id).midiNote, 59);
    // Ten beats left of beat 4 would be beat -6, so the start is held at 0.
    m.drag (at + juce::Point<int> (-54 * 10, 0));
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 0.0f) << "floor 0";
    m.drag (at + juce::Point<int> (54 * 400, 0));
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, (float) roll.timelineBeats - 1.0f) << "cap timelineBeats - 1";
    // 59 px is about 1.09 beats, so the start would be 5.09 and snaps to 5.0. The earlier clamping
    // at both limits has left no trace, as the position is worked out from the press again.
    m.drag (at + juce::Point<int> (54 + 5, -27));
    EXPECT_FLOAT_EQ (stored (r, note.id).startBeat, 5.0f) << "the grid decides the start";
    m.up (at + juce::Point<int> (54 + 5, -27));
    EXPECT_FALSE (r.notes().isVocalRenderSuppressed()) << "back on at the release";
    EXPECT_EQ (undoCount (*r.p), undo + 1) << "the release keeps the press's step, and takes no other";
    EXPECT_EQ (moveLines (r), 1);
    EXPECT_TRUE (r.log.back().startsWith ("[MOVE NOTE] id=" + juce::String (note.id) + " midi: 60 -> 61 beat: 4 -> 5"))
        << r.log.back();

    // Dragged away and back: no line.
    r.log.clear();
    // The note now sits at beat 5 on row 61, so the old press point would miss it.
    const auto again = centre (r, note.id);
    m.down (again);
    m.drag (again + juce::Point<int> (108, 54));
    // Coming back to the press point restores pitch and start, and the log compares the note
    // before and after the whole gesture, not each drag.
    m.drag (again);
    m.up (again);
    EXPECT_EQ (moveLines (r), 0);
}

TEST (PianoRollNoteMove, TwoNotesKeepTheirDistanceAndSoundAtOneOverRootTwo)
{
    // The pressed note is snapped and its time shift is then applied to the whole selection.
    // Snapping each note by itself would pull the second one onto the grid and change the gap of
    // 1.5 beats.
    RollRig r;
    auto& roll = *r.roll;
    roll.setSnapDivision (1);
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 3.5f, 1.0f);
    select (r, { a.id, b.id });
    const auto at = centre (r, a.id);
    m.down (at);
    // 64 px is about 1.19 beats, so beat 2 becomes 3.19 and snaps to 3.0. The shift is one whole
    // beat, which takes the other note from 3.5 to 4.5.
    m.drag (at + juce::Point<int> (54 + 10, -27));
    EXPECT_FLOAT_EQ (stored (r, a.id).startBeat, 3.0f);
    EXPECT_FLOAT_EQ (stored (r, b.id).startBeat, 4.5f) << "the same time shift, off the grid";
    EXPECT_EQ (stored (r, b.id).midiNote, 65);
    // Several requests for one note may be waiting, and later ones overwrite earlier ones in the
    // map, so the newest gain is the one compared.
    const auto gains = r.p->getNotePreviews().getQueues().withRequests ([&] (auto& pending, auto&) {
        std::map<int, float> last;
        for (const auto& q : pending)
            last[q.noteId] = q.gain;
        return last;
    });
    // A note without a request counts as gain 0, which fails the check against about 0.7071
    // instead of throwing from the map.
    for (const int id : { a.id, b.id })
        EXPECT_NEAR (gains.count (id) != 0 ? gains.at (id) : 0.0f, 1.0f / std::sqrt (2.0f), 1e-4f) << "two notes sound at 1/sqrt 2";
    m.up (at + juce::Point<int> (54 + 10, -27));
    // The release writes one line per moved note.
    EXPECT_EQ (moveLines (r), 2);
}

TEST (PianoRollNoteMove, NineteenStepsShiftCentsAndTheirWrap)
{
    RollRig r;
    auto& roll = *r.roll;
    // Twelve rows of 19 px make an octave of 228 px, and 228 / 19 steps is 12 px a step.
    roll.noteHeight = 19.0f; // a 19-step row is 12 px
    Mouse m { roll };
    const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    // This note is not dragged. It is set to the target step directly, so its key and cents serve
    // as the expected result.
    const auto reference = zibrotest::addStoredNote (*r.p, 60, 8.0f, 1.0f);
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
    // Middle C is 9 semitones below A at 440 Hz, and 19 * (-9 / 12) = -14.25 rounds to step -14.
    // The reference then gets step -13.
    const int stepAtPress = (int) std::lround (19.0 * std::log2 (440.0 * std::pow (2.0, -9.0 / 12.0) / 440.0));
    r.notes().setNoteToEdoStep (reference.id, stepAtPress + 1);
    const auto want = stored (r, reference.id);

    const auto at = centre (r, note.id);
    m.down (at);
    m.drag (at + juce::Point<int> (0, -5));
    EXPECT_EQ (stored (r, note.id).midiNote, 60) << "under half a step row: still";
    // 6 px is exactly half of the 12 px step row, the point where the move rounds to the next
    // step.
    m.drag (at + juce::Point<int> (0, -6));
    EXPECT_EQ (stored (r, note.id).midiNote, want.midiNote) << "half a step row: one step";
    EXPECT_FLOAT_EQ (stored (r, note.id).centsOffset, want.centsOffset);
    m.up (at + juce::Point<int> (0, -6));

    // Shift in 12-TET: cents per pixel, wrapping at 50.
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 12.0f);
    // At 20 px a row, 100 cents over 20 px make 5 cents a pixel.
    roll.noteHeight = 20.0f;
    // A fresh note is used because the first one still carries the key and cents of its 19-step
    // pitch.
    const auto plain = zibrotest::addStoredNote (*r.p, 60, 12.0f, 1.0f);
    const auto from = centre (r, plain.id);
    m.down (from);
    // 10 px gives 50 cents, which still belongs to the same key.
    m.drag (from + juce::Point<int> (0, -10), left | shift);
    EXPECT_EQ (stored (r, plain.id).midiNote, 60);
    EXPECT_NEAR (stored (r, plain.id).centsOffset, 50.0f, 0.01f);
    // 11 px gives 55 cents, which is written as the next key at 55 - 100 = -45.
    m.drag (from + juce::Point<int> (0, -11), left | shift);
    EXPECT_EQ (stored (r, plain.id).midiNote, 61) << "past 50 cents: the next key";
    EXPECT_NEAR (stored (r, plain.id).centsOffset, -45.0f, 0.01f);
    m.up (from + juce::Point<int> (0, -11), shift);
}

TEST (PianoRollNoteMove, LinksKeepReSnapOrReMeasure)
{
    // What happens to a link depends on which of its ends are selected. The three parts below
    // share one linked pair, and the first two end in a cancel so that the next starts again from
    // 60 and 64 at 5:4.
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto master = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    ASSERT_TRUE (r.notes().createLinkWithRatio (slave.id, master.id, 5, 4, false, true));

    // Both selected: rows for both, the ratio kept.
    select (r, { master.id, slave.id });
    auto at = centre (r, master.id);
    m.down (at);
    m.drag (at + juce::Point<int> (0, -27 * 2));
    EXPECT_EQ (stored (r, master.id).midiNote, 62);
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, master.id)), std::make_pair (5, 4));
    r.roll->cancelActiveDragModifier();
    EXPECT_EQ (stored (r, master.id).midiNote, 60);

    // The slave alone, its master staying: a ratio against the master on every step.
    select (r, { slave.id });
    at = centre (r, slave.id);
    m.down (at);
    // 64 + 3 is 67, 7 semitones above the master at 60, and the nearest ratio is 3:2.
    m.drag (at + juce::Point<int> (0, -27 * 3)); // near G4
    EXPECT_EQ (stored (r, slave.id).midiNote, 67);
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, master.id)), std::make_pair (3, 2));
    // 64 + 5 is 69, 9 semitones above the master, which gives 5:3. The ratio is chosen anew on
    // this step and not derived from the 3:2 before it.
    m.drag (at + juce::Point<int> (0, -27 * 5)); // near A4
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, master.id)), std::make_pair (5, 3));
    r.roll->cancelActiveDragModifier();
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, master.id)), std::make_pair (5, 4)) << "cancel restores the ratio";
    EXPECT_EQ (stored (r, slave.id).midiNote, 64);

    // The master alone: the slave stays where it sounds, its ratio measured again.
    select (r, { master.id });
    at = centre (r, master.id);
    m.down (at);
    // Five rows down take the master from 60 to 55. Had the link kept 5:4, the slave would have
    // been pulled down with it.
    m.drag (at + juce::Point<int> (0, 27 * 5)); // down to G3
    m.up (at + juce::Point<int> (0, 27 * 5));
    EXPECT_EQ (stored (r, master.id).midiNote, 55);
    EXPECT_EQ (stored (r, slave.id).midiNote, 64);
    const auto measured = linkOf (r, slave.id, master.id);
    EXPECT_NE (ratioOf (measured), std::make_pair (5, 4)) << "re-measured against the moved master";
    // 261.63 Hz * 5 / 4 is about 327 Hz. The tolerance of 3 Hz leaves room for the small shift
    // caused by fitting a new ratio to the moved master.
    EXPECT_NEAR (r.notes().getActualNoteFrequency (slave.id), 440.0f * std::pow (2.0f, -9.0f / 12.0f) * 5.0f / 4.0f, 3.0f)
        << "the slave keeps sounding where it did";
}

TEST (PianoRollNoteMove, TwoStayingMastersLockZoneAndGraphSnap)
{
    // The dragged note has two masters that stay behind, so a new pitch must suit both links at
    // once. Before the drag it is held at 5:4 over the one and 1:1 over the other.
    RollRig r;
    auto& roll = *r.roll;
    roll.noteHeight = 20.0f; // lock zone 3 px
    Mouse m { roll };
    const auto c4 = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto e4 = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 64, 4.0f, 1.0f);
    ASSERT_TRUE (r.notes().createLinkWithRatio (slave.id, c4.id, 5, 4, false, true));
    ASSERT_TRUE (r.notes().createLinkWithRatio (slave.id, e4.id, 1, 1, false, true));
    select (r, { slave.id });
    const auto before = stored (r, slave.id);
    const auto at = centre (r, slave.id);
    m.down (at);
    // 2 px is within the 3 px lock zone, so a slight movement of the hand leaves pitch and ratios
    // alone.
    m.drag (at + juce::Point<int> (0, -2));
    EXPECT_EQ (stored (r, slave.id).midiNote, before.midiNote) << "inside the lock zone";
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, c4.id)), std::make_pair (5, 4));
    m.drag (at + juce::Point<int> (0, -20 * 3));
    // 67 is 7 semitones above 60 and 3 above 64, giving 3:2 and 6:5. The two agree, because 5/4
    // between the masters times 6/5 is 3/2.
    EXPECT_EQ (stored (r, slave.id).midiNote, 67) << "near G4: the best common pitch";
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, c4.id)), std::make_pair (3, 2));
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, e4.id)), std::make_pair (6, 5));

    // Escape: the ratios and the step's history as before the press.
    const auto undo = undoCount (*r.p);
    r.roll->cancelActiveDragModifier();
    EXPECT_EQ (undoCount (*r.p), undo - 1) << "only the press's step goes";
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, c4.id)), std::make_pair (5, 4));
    EXPECT_EQ (ratioOf (linkOf (r, slave.id, e4.id)), std::make_pair (1, 1));
    // A cancel has to switch vocal rendering back on just as a release does.
    EXPECT_FALSE (r.notes().isVocalRenderSuppressed());
}
