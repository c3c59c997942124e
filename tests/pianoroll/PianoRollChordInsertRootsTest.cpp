// Chord insertion around existing notes: a kept root, pivots with and without a note, the time selection and
// clamped voices.

#include "ChordInsertTestRig.h"

using namespace chordinserttest;

TEST (PianoRollChordInsert, AnExistingRootStaysWhereItIsAndTheVoicesFollowIt)
{
    RollRig r;
    auto& roll = *r.roll;
    // Off the grid by 30 cents and away from the requested beat 0, so any move of the root to the
    // clicked position would show.
    const auto c = zibrotest::addStoredNote (*r.p, 62, 5.0f, 1.5f, 0, 30.0f);
    UndoProbe undo { r };
    const auto before = idsOf (r);
    roll.insertChord (major, 62, 0.0f, c.id, -1, 0, -1);

    const auto stayed = r.notes().copyStoredNote (c.id);
    ASSERT_TRUE (stayed.has_value());
    EXPECT_EQ (stayed->midiNote, 62);
    EXPECT_EQ (stayed->centsOffset, 30.0f);
    EXPECT_EQ (stayed->startBeat, 5.0f);
    const auto made = madeByKey (r, before);
    // Two and not three, because the root existed before the insertion and is not among the new
    // notes.
    ASSERT_EQ (made.size(), 2u);
    // Keys count from the existing root: 62 + 4 = 66 for the third and 62 + 7 = 69 for the fifth.
    ASSERT_EQ (made.count (66), 1u) << "placed above the existing note's key";
    ASSERT_EQ (made.count (69), 1u);
    for (const auto& [key, n] : made)
    {
        EXPECT_EQ (n.startBeat, 5.0f) << "the chord starts where the existing root starts";
        EXPECT_EQ (n.lengthBeats, 1.5f);
    }
    expectLink (r, made.at (66).id, c.id, 5, 4, 0);
    expectLink (r, made.at (69).id, c.id, 3, 2, 0);
    // The ratio is measured against the root with its 30 cents, so the fifth carries the offset
    // too.
    EXPECT_NEAR (soundingRatio (r, made.at (69).id, c.id), 1.5f, 1e-5f);
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { c.id, made.at (66).id, made.at (69).id }));
    undo.expectOneStepBack();
}

TEST (PianoRollChordInsert, APivotOnAnExistingNoteDerivesTheRootAndMakesTheNoteItsSlave)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto e = zibrotest::addStoredNote (*r.p, 64, 4.0f, 1.0f);
    UndoProbe undo { r };
    const auto before = idsOf (r);
    // Pivot index 0 picks the 5/4 voice for the clicked note. The root is then 329.63 / 1.25 =
    // 263.70 Hz, which is key 60 plus 13.69 cents.
    roll.insertChord (major, 64, 0.0f, e.id, 0, 0, -1);

    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u) << "the root and the fifth; the existing note is the third";
    ASSERT_EQ (made.count (60), 1u);
    ASSERT_EQ (made.count (67), 1u);
    const auto& root = made.at (60);
    EXPECT_NEAR (root.centsOffset, 13.69f, 0.01f) << "an exact major third below the 12-TET E";
    // Beat 4 comes from the existing note; the call itself passed beat 0.
    EXPECT_EQ (root.startBeat, 4.0f);
    // The existing note is the slave here, the reverse of an insertion on an existing root.
    expectLink (r, e.id, root.id, 5, 4, 0);
    expectLink (r, made.at (67).id, root.id, 3, 2, 0);
    EXPECT_EQ (r.notes().copyStoredNote (e.id)->midiNote, 64);
    EXPECT_NEAR (r.notes().getActualNoteFrequency (e.id), Sonvale::midiToFrequency (64, 0.0f), 0.01f)
        << "the existing note keeps sounding where it did";
    EXPECT_NEAR (soundingRatio (r, e.id, root.id), 1.25f, 1e-5f);
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { root.id, e.id, made.at (67).id }));
    undo.expectOneStepBack();
}

TEST (PianoRollChordInsert, APivotWithoutAnExistingNoteCreatesThePivotVoiceOnTheClickedRow)
{
    RollRig r;
    const auto before = idsOf (r);
    // Pivot index 1 is the 3/2 voice and no note is given, so all three tones are new. The root is
    // 392.00 / 1.5 = 261.33 Hz, which is key 60 minus 1.96 cents.
    r.roll->insertChord (major, 67, 1.0f, -1, 1, 0, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 3u);
    ASSERT_EQ (made.count (60), 1u);
    ASSERT_EQ (made.count (67), 1u) << "the fifth lands on the clicked pitch";
    EXPECT_NEAR (made.at (60).centsOffset, -1.96f, 0.01f);
    expectLink (r, made.at (67).id, made.at (60).id, 3, 2, 0);
    EXPECT_NEAR (r.notes().getActualNoteFrequency (made.at (67).id), Sonvale::midiToFrequency (67, 0.0f), 0.01f);
}

TEST (PianoRollChordInsert, TheTimeSelectionGivesStartAndLengthEvenOverAnExistingNote)
{
    RollRig r;
    BeatRulerComponent ruler (*r.p);
    r.roll->setBeatRuler (&ruler);
    // A selection from 8 to 10.5 gives start 8 and length 2.5. It wins over the beat 0 in the call
    // and over the existing root's beat 2 and length 1.
    ruler.selectionStartBeat = 8.0f;
    ruler.selectionEndBeat = 10.5f;
    const auto c = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
    const auto before = idsOf (r);
    r.roll->insertChord (major, 60, 0.0f, c.id, -1, 0, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u);
    for (const auto& [key, n] : made)
    {
        EXPECT_EQ (n.startBeat, 8.0f);
        EXPECT_EQ (n.lengthBeats, 2.5f);
    }
    // The ruler is declared after the rig and destroyed before it, so the roll must let go of it
    // first.
    r.roll->setBeatRuler (nullptr);
}

TEST (PianoRollChordInsert, AVoiceOutsideTheKeysIsClampedInPlaceButSoundsItsRatio)
{
    RollRig r;
    const auto before = idsOf (r);
    // The voice is 3/2 two octaves up, a factor of 6 or about 31 semitones. 120 + 31 is 151, past
    // the last key, 127.
    r.roll->insertChord (highFifth, 120, 0.0f, -1, -1, 0, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 2u);
    ASSERT_EQ (made.count (120), 1u);
    // Placed at 127; createLink may move the row to its own ratio's key, the link decides the sound.
    const auto& voice = made.rbegin()->first == 120 ? made.begin()->second : made.rbegin()->second;
    // The voice was picked as whichever of the two notes is not on key 120, since its row may have
    // moved. The link must still hold the full two octaves.
    expectLink (r, voice.id, made.at (120).id, 3, 2, 2);
    EXPECT_NEAR (soundingRatio (r, voice.id, made.at (120).id), 6.0f, 1e-4f);
    EXPECT_NEAR (r.notes().getActualNoteFrequency (voice.id), 6.0f * Sonvale::midiToFrequency (120, 0.0f), 0.5f);

    // A voice with no frequency (2^200 overflows) is left out; the rest of the chord stands.
    {
        RollRig r2;
        // The voice without a frequency comes first in the template, which shows that skipping it
        // does not stop the one after it.
        const ChordTemplate farOut { "Far", "9. Other", { { 3, 2, 200 }, { 5, 4, 0 } } };
        const auto ids = idsOf (r2);
        r2.roll->insertChord (farOut, 60, 0.0f, -1, -1, 0, -1);
        const auto notes = madeByKey (r2, ids);
        EXPECT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes.count (64), 1u);
        EXPECT_EQ (r2.notes().getLinks().size(), 1u);
    }

    // Far inversions: a root with no pitch is not placed; one with a pitch beyond the keys is held at 127.
    for (const auto& [inversion, pivot, count] : { std::tuple { 100000, 0, 0u }, std::tuple { 30, -1, 3u } })
    {
        RollRig far;
        UndoProbe undo { far };
        far.roll->insertChord (major, 60, 0.0f, -1, pivot, inversion, -1);
        const auto notes = far.notes().getNotes();
        EXPECT_EQ (notes.size(), count) << inversion;
        if (! notes.empty())
        {
            // Ten octaves up: the root held at 127, its cents from the exact pitch (key 180).
            EXPECT_EQ (notes[0].midiNote, 127);
            // The exact pitch is key 60 + 120 = 180, and (180 - 127) * 100 is 5300 cents, far more
            // than the usual offset within one key.
            EXPECT_NEAR (notes[0].centsOffset, 5300.0f, 0.5f);
            // Ten full cycles raise the voices as far as the root, so the third keeps its plain
            // 5/4.
            EXPECT_NEAR (soundingRatio (far, notes[1].id, notes[0].id), 1.25f, 1e-4f);
        }
        // Holds for both passes: even when no note could be placed, the insertion has left one
        // undo step.
        undo.expectOneStepBack();
    }
}
