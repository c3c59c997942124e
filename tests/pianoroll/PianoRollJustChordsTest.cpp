// Just chords inserted on a real processor (one tone, a triad linked
// pairwise, an existing note as pivot, terms too large for a link) and user
// chords measured from the selection (linked, 12-TET, across an octave, a
// name saved again, too few notes) and the name dialog.

#include "JustChordsTestRig.h"

using namespace justchordstest;

// 3/2 over key 60 is about 702 cents, so the nearest key is 67 and the remaining 2 cents or so go
// into the note's offset. With no second note there is nothing to link to, and that offset alone
// carries the just pitch.
TEST (PianoRollJustChords, OneToneSitsExactlyOnItsFrequencyThroughItsCentsAndHasNoLink)
{
    RollRig r;
    const auto steps = undoCount (*r.p);
    const auto before = idsOf (r);
    // The arguments after the chord are the root key, the start beat and the inversion; the three
    // -1 values say that no existing note takes part.
    r.roll->insertJIChord (chordOf ({ { 3, 2 } }), 60, 2.0f, 0, -1, -1, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 1u);
    const auto& tone = made.begin()->second;
    EXPECT_EQ (tone.midiNote, 67);
    const float exact = Sonvale::frequencyToMIDI (1.5f * Sonvale::midiToFrequency (60, 0.0f));
    EXPECT_NEAR (tone.centsOffset, (exact - 67.0f) * 100.0f, 1e-3f);
    EXPECT_NEAR (r.notes().getActualNoteFrequency (tone.id), 1.5f * Sonvale::midiToFrequency (60, 0.0f), 0.01f);
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_EQ (undoCount (*r.p), steps + 1);

    r.roll->insertJIChord (chordOf ({}), 60, 2.0f, 0, -1, -1, -1);
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "an empty chord takes no undo step";
}

// Checks the stored links, the frequencies that sound from them, and that one undo takes back the
// whole insertion.
TEST (PianoRollJustChords, ATriadIsLinkedPairwiseWithItsExactRatiosAndBecomesTheSelection)
{
    RollRig r;
    auto& roll = *r.roll;
    // An unrelated selected note, there to show that the chord replaces the old selection and does
    // not add to it.
    const auto other = zibrotest::addStoredNote (*r.p, 40, 9.0f, 1.0f);
    roll.selectedNoteIds = { other.id };
    // Taken after the unrelated note is stored and before the chord, so it is the state a single
    // undo has to bring back.
    const auto stateBefore = rolltest::hostStateText (*r.p);
    const auto steps = undoCount (*r.p);
    const auto before = idsOf (r);
    int changed = 0;
    roll.onNotesChanged = [&changed] { ++changed; };
    roll.insertJIChord (chordOf ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), 60, 1.0f, 0, -1, -1, -1);

    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 3u);
    ASSERT_TRUE (made.count (60) && made.count (64) && made.count (67));
    const int c = made.at (60).id, e = made.at (64).id, g = made.at (67).id;
    EXPECT_EQ (made.at (60).centsOffset, 0.0f);
    const auto links = linksOf (r);
    // Three tones have three pairs, so the upper two are linked to each other as well as to the
    // root.
    EXPECT_EQ (links.size(), 3u);
    EXPECT_EQ (links.at ({ e, c }), std::make_pair (5, 4));
    EXPECT_EQ (links.at ({ g, c }), std::make_pair (3, 2));
    // The ratio between two tones is their quotient in lowest terms: (3/2) / (5/4) = 12/10 = 6/5.
    // The upper note comes first in the key, and its harmonic first in the pair.
    EXPECT_EQ (links.at ({ g, e }), std::make_pair (6, 5));
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { c, e, g })) << "exactly the chord's tones";
    EXPECT_EQ (changed, 1);

    // The sounding frequencies are read from the render snapshot, which has to be rebuilt after
    // the insertion or it would not know the new notes.
    ASSERT_TRUE (rolltest::refreshRenderSnapshot (*r.p));
    const auto sounding = [&] (int id) { return rolltest::soundingFrequency (*r.p, id); };
    EXPECT_NEAR (sounding (e) / sounding (c), 1.25f, 1e-5f);
    EXPECT_NEAR (sounding (g) / sounding (c), 1.5f, 1e-5f);

    EXPECT_EQ (undoCount (*r.p), steps + 1);
    rolltest::undo (*r.p);
    EXPECT_EQ (rolltest::hostStateText (*r.p), stateBefore);
}

// The requested start is beat 0 while the existing note starts at beat 4 and lasts two beats, so
// the checks on the new tones can only pass if both values come from that note.
TEST (PianoRollJustChords, AnExistingNoteStandsForThePivotToneAndGivesStartAndLength)
{
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 4.0f, 2.0f);
    const auto before = idsOf (r);
    r.roll->insertJIChord (chordOf ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), 60, 0.0f, 0, c.id, c.id, 0);
    // Holds just the notes that were not there before the call, so the existing C is missing from
    // it while still being part of the links and the selection.
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u) << "no new C";
    ASSERT_TRUE (made.count (64) && made.count (67));
    for (const auto& [key, n] : made)
    {
        EXPECT_EQ (n.startBeat, 4.0f);
        EXPECT_EQ (n.lengthBeats, 2.0f);
    }
    const int e = made.at (64).id, g = made.at (67).id;
    const auto links = linksOf (r);
    EXPECT_EQ (links.at ({ e, c.id }), std::make_pair (5, 4));
    EXPECT_EQ (links.at ({ g, c.id }), std::make_pair (3, 2));
    EXPECT_EQ (links.at ({ g, e }), std::make_pair (6, 5));
    EXPECT_EQ (r.notes().copyStoredNote (c.id)->midiNote, 60) << "the existing note is not moved";
    EXPECT_EQ (r.roll->selectedNoteIds, (std::set<int> { c.id, e, g }));
}

TEST (PianoRollJustChords, UnderAnInversionTheExistingNoteTakesThePivotSlotOfTheInvertedChord)
{
    // The root comes from the chord before inversion (1/1 on the existing C), the
    // existing note stands for the lowest inverted tone (5/4): the rows follow the
    // root, the links the inverted ratios.
    RollRig r;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto before = idsOf (r);
    // One inversion lifts 1/1 by an octave to 2/1, which leaves 5/4, 3/2 and 2/1. Slot 0 is now
    // 5/4 and belongs to the existing note, so the two new tones land on 67 and 72, counted from
    // root 60.
    r.roll->insertJIChord (chordOf ({ { 1, 1 }, { 5, 4 }, { 3, 2 } }), 60, 0.0f, 1, c.id, c.id, 0);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u);
    ASSERT_TRUE (made.count (67) && made.count (72));
    const int g = made.at (67).id, high = made.at (72).id;
    const auto links = linksOf (r);
    // Links divide by the slot the existing note took: (3/2) / (5/4) = 6/5 and 2 / (5/4) = 8/5.
    // Between the new tones it is 2 / (3/2) = 4/3.
    EXPECT_EQ (links.at ({ g, c.id }), std::make_pair (6, 5));
    EXPECT_EQ (links.at ({ high, c.id }), std::make_pair (8, 5));
    EXPECT_EQ (links.at ({ high, g }), std::make_pair (4, 3));
}
