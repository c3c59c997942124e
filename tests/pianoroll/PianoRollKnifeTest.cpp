// The knife through the press handler on a real processor: the two parts and
// their fields, cuts at an end or in empty space (no undo step), the split
// bend and sample, the links carried to the parts (no cycle), one undo step,
// several selected notes, and a cut clip-note instance that every pass plays
// in both halves.

#include "KnifeTestRig.h"

using namespace knifetest;

TEST (PianoRollKnife, AFourBeatNoteCutOneBeatInGivesOneAndThreeBeatsWithItsFieldsAndTheRightPartSelected)
{
    KnifeRig r;
    const int id = r.add (64, 1.0f, 4.0f);
    r.edit (id, [] (Sonvale::Note& n) {
        n.velocity = 77;
        n.centsOffset = -13.5f;
        n.muted = true;
        n.editDetails().language = "ja";
        n.editDetails().lyrics = "la";
        n.editDetails().phonemes = "l a";
    });
    const auto steps = undoCount (*r.p);

    r.pressAt (2.0f, 64);

    const auto parts = r.onKey (64);
    ASSERT_EQ (parts.size(), 2u);
    EXPECT_EQ (parts[0].id, id);
    EXPECT_FLOAT_EQ (parts[0].startBeat, 1.0f);
    EXPECT_FLOAT_EQ (parts[0].lengthBeats, 1.0f);
    EXPECT_FLOAT_EQ (parts[1].startBeat, 2.0f);
    EXPECT_FLOAT_EQ (parts[1].lengthBeats, 3.0f);
    for (const auto& n : parts)
    {
        EXPECT_EQ (n.velocity, 77);
        EXPECT_EQ (n.trackId, parts[0].trackId);
        EXPECT_FLOAT_EQ (n.centsOffset, -13.5f);
        EXPECT_TRUE (n.muted);
        EXPECT_EQ (n.details().language, "ja");
        EXPECT_TRUE (n.pitchBendPoints.empty()); // no bend gives no bend
    }
    EXPECT_EQ (parts[0].details().lyrics, "la"); // the lyric stays on the left part only
    EXPECT_EQ (parts[0].details().phonemes, "l a");
    EXPECT_TRUE (parts[1].details().lyrics.isEmpty());
    EXPECT_TRUE (parts[1].details().phonemes.isEmpty());
    EXPECT_EQ (r.roll->selectedNoteIds.count (parts[1].id), 1u);
    EXPECT_EQ (undoCount (*r.p), steps + 1);

    rolltest::undo (*r.p);
    const auto back = r.onKey (64);
    ASSERT_EQ (back.size(), 1u);
    EXPECT_FLOAT_EQ (back[0].lengthBeats, 4.0f);
}

TEST (PianoRollKnife, ACutAtANotesEndOrInEmptySpaceChangesNothingAndTakesNoUndoStep)
{
    KnifeRig r;
    const int id = r.add (64, 1.0f, 4.0f);
    const auto steps = undoCount (*r.p);
    const juce::Point<int> inside (r.roll->beatToX (3.0f), r.roll->midiNoteToY (64) + 5);
    for (const float beat : { 1.0f, 5.0f, 0.5f, 6.0f })
    {
        r.roll->handleKnifeMouseDown (inside, beat);
        EXPECT_EQ (r.onKey (64).size(), 1u) << beat;
    }
    r.pressAt (8.0f, 64); // past the note: nothing under the knife
    r.pressAt (3.0f, 70);
    EXPECT_EQ (r.onKey (64).size(), 1u);
    EXPECT_FLOAT_EQ (r.stored (id).lengthBeats, 4.0f);
    EXPECT_EQ (undoCount (*r.p), steps);
}

TEST (PianoRollKnife, ABendFromZeroToTwoCutInTheMiddleMeetsAtOneOnBothSides)
{
    KnifeRig r;
    const int id = r.add (60, 0.0f, 4.0f);
    r.edit (id, [] (Sonvale::Note& n) {
        n.pitchBendPoints = { point (0.0f, 0.0f), point (1.0f, 2.0f) };
        n.editDetails().originalPitchBendPoints = { point (0.0f, 0.0f), point (0.25f, 1.0f), point (1.0f, 1.0f) };
        n.editDetails().samplePath = "/tmp/none.wav"; // the second list is carried with a sample only
        n.editDetails().originalSliceDurationSec = 2.0;
    });
    r.pressAt (2.0f, 61); // drawn a semitone up there
    const auto parts = r.onKey (60);
    ASSERT_EQ (parts.size(), 2u);
    const auto& l = parts[0].pitchBendPoints;
    const auto& rt = parts[1].pitchBendPoints;
    ASSERT_EQ (l.size(), 2u);
    ASSERT_EQ (rt.size(), 2u);
    EXPECT_FLOAT_EQ (l[0].pos, 0.0f);
    EXPECT_FLOAT_EQ (l[1].pos, 1.0f);
    EXPECT_NEAR (l[1].semi, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ (rt[0].pos, 0.0f);
    EXPECT_NEAR (rt[0].semi, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ (rt[1].pos, 1.0f);
    EXPECT_FLOAT_EQ (rt[1].semi, 2.0f);

    // The second list: (0, 0), (0.5, 1) | (0, 1), (1, 1); the slice halves.
    const auto& ol = parts[0].details().originalPitchBendPoints;
    const auto& orr = parts[1].details().originalPitchBendPoints;
    ASSERT_EQ (ol.size(), 3u);
    EXPECT_FLOAT_EQ (ol[1].pos, 0.5f);
    EXPECT_FLOAT_EQ (ol[2].pos, 1.0f);
    EXPECT_FLOAT_EQ (ol[2].semi, 1.0f);
    ASSERT_EQ (orr.size(), 2u);
    EXPECT_FLOAT_EQ (orr[0].pos, 0.0f);
    EXPECT_FLOAT_EQ (orr[0].semi, 1.0f);
    EXPECT_DOUBLE_EQ (parts[0].details().originalSliceDurationSec, 1.0);
    EXPECT_DOUBLE_EQ (parts[1].details().originalSliceDurationSec, 1.0);
}

TEST (PianoRollKnife, ASampleGoesOnInTheRightPartWhereTheLeftPartStops)
{
    KnifeRig r;
    rolltest::transportOf (*r.p).setPreviewBpm (120.0);
    const int id = r.add (60, 0.0f, 4.0f);
    r.edit (id, [] (Sonvale::Note& n) {
        n.editDetails().samplePath = "/tmp/none.wav";
        n.editDetails().sampleOffsetSec = 0.25;
        n.editDetails().samplePlaybackRate = 1.0f;
        n.editDetails().sampleReferencePitch = 57;
        n.editDetails().sampleMode = 1;
        n.editDetails().originalDetectedPitch = 58;
        n.blobKind = 3;
    });
    r.pressAt (1.0f, 60);
    const auto parts = r.onKey (60);
    ASSERT_EQ (parts.size(), 2u);
    EXPECT_DOUBLE_EQ (parts[0].details().sampleOffsetSec, 0.25);
    EXPECT_DOUBLE_EQ (parts[1].details().sampleOffsetSec, 0.75); // one beat at 120 bpm: 0.5 s on
    EXPECT_EQ (parts[1].details().samplePath, "/tmp/none.wav");
    EXPECT_EQ (parts[1].details().sampleReferencePitch, 57);
    EXPECT_EQ (parts[1].details().sampleMode, 1);
    EXPECT_EQ (parts[1].details().originalDetectedPitch, 58);
    EXPECT_EQ (parts[1].blobKind, 3);
}
