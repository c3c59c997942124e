// Chord insertion without voices or links, a refused root, and the stacked and plain forms.

#include "ChordInsertTestRig.h"

using namespace chordinserttest;

// Covers two ways to get no links: a template that has no voices, and a 12-TET-only project whose
// voices are placed but left unlinked.
TEST (PianoRollChordInsert, WithoutVoicesOrLinksOnlyTheNotesAreMade)
{
    {
        RollRig r;
        // The ids present beforehand, so that madeByKey returns just the notes the insertion adds.
        const auto before = idsOf (r);
        r.roll->insertChord (bare, 60, 0.0f, -1, -1, 0, -1);
        EXPECT_EQ (madeByKey (r, before).size(), 1u);
        // Asserted because the lines are read by index below. A chord without voices writes its
        // start, root and end lines and nothing between.
        ASSERT_EQ (r.log.size(), 3u);
        EXPECT_TRUE (r.log[0].startsWith ("[INSERT CHORD] === START === chord='Bare'"));
        EXPECT_TRUE (r.log[1].startsWith ("[INSERT CHORD] ROOT: created new note"));
        EXPECT_TRUE (r.log[2].startsWith ("[INSERT CHORD] === DONE ==="));
    }
    RollRig r;
    zibrotest::setRawParameter (*r.p, "twelvetETOnly", 1.0f);
    // Taken after the parameter is written, so the two steps counted at the end belong to the two
    // insertions.
    UndoProbe undo { r };
    const auto before = idsOf (r);
    r.roll->insertChord (major, 60, 0.0f, -1, -1, 0, -1);
    // An octave above the first chord: the keys are 60, 64, 67 and 72, 76, 79. Notes are looked up
    // by key, so chords sharing a key could not be counted as six notes.
    r.roll->insertStackedChord (major, 72, 0.0f, -1, -1, 0, -1);
    EXPECT_EQ (madeByKey (r, before).size(), 6u) << "the notes stand on their 12-TET rows";
    EXPECT_TRUE (r.notes().getLinks().empty());
    int finals = 0;
    for (const auto& line : r.log)
        finals += line.contains ("FINAL") ? 1 : 0;
    // Both lines come from the plain form's third and fifth; the stacked form logs nothing.
    EXPECT_EQ (finals, 2) << "each voice still reports where it sounds";
    EXPECT_EQ (undoCount (*r.p), undo.steps + 2);
}

TEST (PianoRollChordInsert, ARefusedRootEndsTheInsertionAfterTheUndoStep)
{
    RollRig r;
    // Makes the next stored note get a negative id, which the insertion takes as a refused root.
    // The note itself is still stored, which is why one note is expected below.
    rolltest::setNextNoteId (r.notes(), -20);
    const auto steps = undoCount (*r.p);
    r.roll->insertChord (major, 60, 0.0f, -1, -1, 0, -1);
    // The undo step is taken before the root is placed, so it exists although the insertion stops
    // there.
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    EXPECT_EQ (r.notes().getNotes().size(), 1u) << "no voice after the root";
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_TRUE (r.roll->selectedNoteIds.empty());
    ASSERT_EQ (r.log.size(), 1u) << "only the start line";
}

TEST (PianoRollChordInsert, TheStackedFormChainsEachVoiceToTheNextLowerTone)
{
    RollRig r;
    UndoProbe undo { r };
    const auto before = idsOf (r);
    r.roll->insertStackedChord (major, 60, 0.0f, -1, -1, 0, -1);
    const auto made = madeByKey (r, before);
    ASSERT_EQ (made.size(), 3u);
    const int c = made.at (60).id, e = made.at (64).id, g = made.at (67).id;
    expectLink (r, e, c, 5, 4, 0);
    // G hangs on E, so its link carries the quotient of the two template ratios: 3/2 divided by
    // 5/4 is 6/5.
    expectLink (r, g, e, 6, 5, 0);
    EXPECT_EQ (r.notes().getLinks().size(), 2u);
    // The chain multiplies back to the template's ratio: 5/4 times 6/5 is 3/2.
    EXPECT_NEAR (soundingRatio (r, g, c), 1.5f, 1e-5f);
    EXPECT_EQ (r.roll->selectedNoteIds, (std::set<int> { c, e, g }));
    EXPECT_TRUE (r.log.empty()) << "the stacked form writes no insertion lines";

    // A voice sorted below the root still chains from the root, and octaves are relative to the previous tone.
    const ChordTemplate spread { "Spread", "9. Other", { { 3, 2, 1 }, { 5, 4, -1 } } };
    // In frequency order the tones are 5/4 an octave down (0.625, key 40), the root (1, key 48)
    // and 3/2 an octave up (3, key 67). The lowest links to the root and the highest to the
    // lowest: 3 / 0.625 is 4.8, which is 6/5 two octaves up.
    const auto ids = idsOf (r);
    r.roll->insertStackedChord (spread, 48, 4.0f, -1, -1, 0, -1);
    const auto spreadNotes = madeByKey (r, ids);
    ASSERT_EQ (spreadNotes.size(), 3u);
    expectLink (r, spreadNotes.at (40).id, spreadNotes.at (48).id, 5, 4, -1);
    expectLink (r, spreadNotes.at (67).id, spreadNotes.at (40).id, 6, 5, 2);
    EXPECT_NEAR (soundingRatio (r, spreadNotes.at (67).id, spreadNotes.at (48).id), 3.0f, 1e-5f);

    // One step each: two undos give back the empty session.
    EXPECT_EQ (undoCount (*r.p), undo.steps + 2);
    // Takes back the second chord, so that the check after it has one step left to undo, the first
    // chord's.
    rolltest::undo (*r.p);
    undo.expectOneStepBack();
}

TEST (PianoRollChordInsert, ThePlainFormLogsEveryStepOfAPivotInsertion)
{
    RollRig r;
    const auto e = zibrotest::addStoredNote (*r.p, 64, 4.0f, 1.0f);
    // Voice 0 of the template, the 5/4, is the pivot, so the existing E becomes the chord's third
    // and the root is worked out below it.
    r.roll->insertChord (major, 64, 0.0f, e.id, 0, 0, -1);
    // Ids are handed out in sequence and the root is made before the fifth, so both can be written
    // into the expected text in advance.
    const int root = e.id + 1, fifth = e.id + 2;
    const auto id = [] (int v) { return juce::String (v); };
    // The numbers follow from the E: 329.6276 / 1.25 = 263.7021 Hz, which is key 60 plus 13.69
    // cents. The fifth's row comes from the 12-TET root, 261.6255 * 1.5 = 392.4383 Hz or key 67,
    // while its sound comes from the real root, 263.7021 * 1.5 = 395.5531 Hz.
    const std::vector<juce::String> golden {
        "[INSERT CHORD] === START === chord='Major' clickedMidi=64 existingNoteId=" + id (e.id)
            + " pivotVoiceIndex=0 inversionIdx=0 startBeat=0.000",
        "[INSERT CHORD] existingNote actualFreq=329.6276 12TET=329.6276 diff_cents=0.00",
        "[INSERT CHORD] PIVOT: clickedFreq=329.6276 pivotRatio=1.250000 (5/4 oct=0) rootFreq=263.7021 "
        "rootMidiF=60.1369 rootMidi=60 rootCentsOffset=13.69 inversionIdx=0",
        "[INSERT CHORD] ROOT: created new note rootNoteId=" + id (root)
            + " rootMidi=60 centsOffset=13.69 actualFreq=263.7021",
        "[INSERT CHORD] PIVOT LINK: linking existingNote=" + id (e.id) + " as slave of new root=" + id (root)
            + " template ratio=5/4 oct=0",
        "[INSERT CHORD] PIVOT LINK: auto-detected ratio=5/4 oct=0 -> overwriting with template",
        "[INSERT CHORD] PIVOT LINK: after overwrite, existingNote actualFreq=329.6276 rootActualFreq=263.7021",
        "[INSERT CHORD] VOICE[1]: template=3/2 oct=0 effectiveOct=0 placementFreq=392.4383 targetMidi=67 slaveNoteId="
            + id (fifth) + " masterFreq(12TET)=261.6255",
        "[INSERT CHORD] VOICE[1]: auto-detected ratio=3/2 oct=0 -> overwriting with template",
        "[INSERT CHORD] VOICE[1]: FINAL actualFreq=395.5531 expectedFreq=395.5531 diff_cents=-0.00 "
        "rootActualFreq=263.7021",
        "[INSERT CHORD] === DONE === rootNoteId=" + id (root) + " rootActualFreq=263.7021",
    };
    // Asserted first, since the loop indexes the log by the length of the expected list.
    ASSERT_EQ (r.log.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i)
        EXPECT_EQ (r.log[i], golden[i]) << i;
}
