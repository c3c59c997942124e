/*
 * Drives link edits through getNotesAndLinks() on small projects and reads the stored links, notes
 * and clips back. A link sets a slave note's pitch to its master's, times slaveHarmonic /
 * masterHarmonic, times two to the power octaveTranspose. The calls here name the slave first and
 * the master second, so swapping the two ids asks for the opposite relation. Setup goes through
 * note, link and clip; link can store relations that createLinkWithRatio refuses, which the cycle
 * test relies on. Steps that edit notes in place hold lockNotes in an inner scope, released before
 * the results are read.
 */
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "NotesFixture.h"

#include "model/TimelineProjection.h"
#include "harmony/LinkRatios.h"

using editingtest::NotesFixture;
using editingtest::et;

using LinkEditing = NotesFixture;

TEST_F (LinkEditing, RatioLinksReduceAndRefuseOutOfRangeCyclesAndDuplicates)
{
    const int m = note (60, 0.0f);
    const int s = note (72, 0.0f);
    const int t = note (84, 0.0f);
    const int u = note (48, 0.0f);
    // 6:4 is stored as 3:2. That ratio puts the slave near key 67, five keys from the 72 it had,
    // while an octave up (79) is seven away, so the transpose stays 0.
    EXPECT_TRUE (p.getNotesAndLinks().createLinkWithRatio (s, m, 6, 4, false, false));
    ASSERT_NE (linkBetween (s, m), nullptr);
    EXPECT_EQ (linkBetween (s, m)->slaveHarmonic, 3);
    EXPECT_EQ (linkBetween (s, m)->masterHarmonic, 2);
    EXPECT_EQ (linkBetween (s, m)->octaveTranspose, 0);

    EXPECT_FALSE (p.getNotesAndLinks().createLinkWithRatio (s, m, 3, 2, false, false)); // duplicate
    EXPECT_FALSE (p.getNotesAndLinks().createLinkWithRatio (m, s, 3, 2, false, false)); // would close a cycle
    EXPECT_FALSE (p.getNotesAndLinks().createLinkWithRatio (m, m, 1, 1, false, false)); // itself
    // The limit applies to the reduced ratio: 65536:2 becomes 32768:1, one over the top, while
    // 65534:2 further down becomes 32767:1 and is accepted.
    EXPECT_FALSE (p.getNotesAndLinks().createLinkWithRatio (t, m, 65536, 2, false, false));
    EXPECT_FALSE (p.getNotesAndLinks().createLinkWithRatio (t, m, 0, 2, false, false));
    EXPECT_FALSE (p.getNotesAndLinks().createLinkWithRatio (t, 9999, 1, 1, false, false));

    // The octave nearest the slave's own key wins. From 67, key 84 is closest to 79 (+1 octave),
    // and key 48 is closest to 43 (-2 octaves) rather than 55.
    EXPECT_TRUE (p.getNotesAndLinks().createLinkWithRatio (t, m, 3, 2, false, false));
    EXPECT_EQ (linkBetween (t, m)->octaveTranspose, 1);
    EXPECT_TRUE (p.getNotesAndLinks().createLinkWithRatio (u, m, 3, 2, false, false));
    EXPECT_EQ (linkBetween (u, m)->octaveTranspose, -2);
    EXPECT_TRUE (p.getNotesAndLinks().createLinkWithRatio (t, s, 65534, 2, false, false)); // a second master is fine
    EXPECT_EQ (linkBetween (t, s)->slaveHarmonic, 32767);
    EXPECT_EQ (linkBetween (t, s)->masterHarmonic, 1);
}

TEST_F (LinkEditing, CreateLinkReportsTheLinkOrWhyNot)
{
    // Keys 60 and 67 lie seven semitones apart, so createLink, which is given no ratio, has to
    // find 3:2 itself.
    const int m = note (60, 0.0f);
    const int s = note (67, 0.0f);
    const auto generation = p.getNotesAndLinks().getNoteLinkGeneration();
    const auto made = p.getNotesAndLinks().createLink (s, m);
    ASSERT_GE (made.linkId, 0);
    EXPECT_EQ (made.reason, NotesAndLinks::LinkRefusal::none);
    EXPECT_GT (p.getNotesAndLinks().getNoteLinkGeneration(), generation);
    const auto* l = p.getNotesAndLinks().getLinkStore().findLinkById (made.linkId);
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->slaveHarmonic, 3);
    EXPECT_EQ (l->masterHarmonic, 2);
    // A 3:2 above key 60 is still nearest key 67, so linking leaves the written key alone.
    EXPECT_EQ (stored (s)->midiNote, 67);

    EXPECT_EQ (p.getNotesAndLinks().createLink (s, m).reason, NotesAndLinks::LinkRefusal::duplicate);
    EXPECT_EQ (p.getNotesAndLinks().createLink (m, s).reason, NotesAndLinks::LinkRefusal::cycle);
    // No note has the id 4242. A refusal carries its reason together with linkId -1, so callers
    // can test either one.
    EXPECT_EQ (p.getNotesAndLinks().createLink (s, 4242).reason, NotesAndLinks::LinkRefusal::missingNote);
    EXPECT_EQ (p.getNotesAndLinks().createLink (s, 4242).linkId, -1);

    // With snapping off and harmonics capped at 1, only 1:1 plus octaves is left. Key 40 is four
    // keys from 36 and eight from 48, so the link takes -2 octaves and the slave moves to 36.
    p.hooks.settings.useIntervalSnapping = false;
    p.hooks.settings.maxHarmonics = 1;
    const int low = note (40, 0.0f);
    const auto harmonic = p.getNotesAndLinks().createLink (low, m);
    ASSERT_GE (harmonic.linkId, 0);
    const auto* h = p.getNotesAndLinks().getLinkStore().findLinkById (harmonic.linkId);
    EXPECT_EQ (h->slaveHarmonic, 1);
    EXPECT_EQ (h->masterHarmonic, 1);
    EXPECT_EQ (h->octaveTranspose, -2);
    EXPECT_EQ (stored (low)->midiNote, 36);

    // The twelve-tone restriction must stop both ways of making a link; only createLink can say
    // why, as createLinkWithRatio returns just a bool.
    p.hooks.twelveTetOnly = true;
    const int other = note (64, 0.0f);
    EXPECT_EQ (p.getNotesAndLinks().createLink (other, m).reason, NotesAndLinks::LinkRefusal::twelveTetOnly);
    EXPECT_FALSE (p.getNotesAndLinks().createLinkWithRatio (other, m, 5, 4, false, false));
    EXPECT_EQ (linkBetween (other, m), nullptr);
}

TEST_F (LinkEditing, AutoRootMarksAMasterThatHasNoMaster)
{
    p.getNotesAndLinks().autoRootMasters = true;
    const int root = note (48, 0.0f);
    const int mid = note (55, 0.0f);
    const int top = note (64, 0.0f);
    EXPECT_GE (p.getNotesAndLinks().createLink (mid, root).linkId, 0);
    EXPECT_TRUE (stored (root)->isRoot);
    // mid becomes a master here but is already root's slave, so it must not be marked as a root.
    EXPECT_TRUE (p.getNotesAndLinks().createLinkWithRatio (top, mid, 5, 4, false, false));
    EXPECT_FALSE (stored (mid)->isRoot);
}

TEST_F (LinkEditing, ACascadeMovesAChainAndSurvivesCyclicData)
{
    const int a = note (60, 0.0f);
    const int b = note (67, 1.0f);
    const int c = note (74, 2.0f);
    // The chain is A to B to C, each step 3:2. Only the first link is edited below, so C can move
    // only through the cascade.
    const int ab = link (b, a, 3, 2);
    link (c, b, 3, 2);
    EXPECT_TRUE (p.getNotesAndLinks().setLinkRatio (ab, 4, 2, true)); // 2/1: B up to 72, C follows to 3 x A
    EXPECT_EQ (linkBetween (b, a)->slaveHarmonic, 2);
    EXPECT_EQ (linkBetween (b, a)->masterHarmonic, 1);
    EXPECT_EQ (stored (b)->midiNote, 72);
    // C keeps its 3:2 to B: 2 x 3/2 = 3 times A, about 19 semitones above 60, hence key 79.
    EXPECT_EQ (stored (c)->midiNote, 79);
    EXPECT_FALSE (p.getNotesAndLinks().setLinkRatio (ab, 0, 3, true));
    EXPECT_FALSE (p.getNotesAndLinks().setLinkRatio (9999, 3, 2, true));

    // A slave far below the key range lands on 21.
    const int deep = note (60, 3.0f);
    // Six octaves below key 60 would be key -12, so this reaches the lower clamp.
    link (deep, a, 1, 1, -6);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        p.getNotesAndLinks().repositionSlaveForCascade (linkBetween (deep, a)->id);
    }
    EXPECT_EQ (stored (deep)->midiNote, 21);

    // Loaded data can hold a cycle; the walk ends anyway.
    const int x = note (50, 4.0f);
    const int y = note (55, 5.0f);
    const int z = note (57, 6.0f);
    // Three links form a ring whose ratios multiply to 1 (4/3 x 9/8 x 2/3).
    const int xy = link (y, x, 4, 3);
    link (z, y, 9, 8);
    link (x, z, 2, 3);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        p.getNotesAndLinks().repositionSlaveForCascade (xy);
        p.getNotesAndLinks().updateLinkHarmonic (xy);
        p.getNotesAndLinks().updateLinkHarmonic (xy, 62);
    }
    // With 3:2 here the ring multiplies to 9/8, so no set of pitches can satisfy every link. The
    // walk must stop by itself rather than wait for the pitches to settle, and only its return is
    // checked.
    EXPECT_TRUE (p.getNotesAndLinks().setLinkRatio (xy, 3, 2, true));
    p.getNotesAndLinks().shiftLinkOctave (xy, 1, nullptr);
    p.getNotesAndLinks().deleteLinkById (xy);
    EXPECT_EQ (linkBetween (y, x), nullptr);
}

TEST_F (LinkEditing, DeletingLinksMarksTheChangeAndRePlacesThroughTheOtherLink)
{
    const int m1 = note (60, 0.0f);
    const int m2 = note (48, 0.0f);
    const int s = note (64, 1.0f);
    const int first = link (s, m1, 5, 4);
    link (s, m2, 5, 1, -1); // 48 x 5/2: near key 64 too
    p.getNotesAndLinks().deleteLinkById (first); // not the sole link: the slave is re-placed through the other
    // 48 x 5/2 is about 15.86 semitones up, 63.86, which rounds to key 64.
    EXPECT_EQ (stored (s)->midiNote, Sonvale::harmony::nearestLinkedKey (et (48.0f) * 2.5f));

    // Every committed deletion advances the generation and arms the save.
    const int only = link (m2, m1, 1, 2);
    const auto generation = p.getNotesAndLinks().getNoteLinkGeneration();
    const int marks = p.hooks.dataChanges;
    p.getNotesAndLinks().deleteLinkById (only);
    EXPECT_GT (p.getNotesAndLinks().getNoteLinkGeneration(), generation);
    EXPECT_GT (p.hooks.dataChanges, marks);
    EXPECT_EQ (stored (m2)->midiNote, 48); // the sole link went: the key stays

    const int t = note (70, 2.0f);
    // t is the slave of one link and the master of the next, so removal has to look at both ends.
    link (t, s, 3, 2);
    link (m1, t, 1, 1);
    p.getNotesAndLinks().removeAllLinksForNote (t);
    EXPECT_EQ (linkBetween (t, s), nullptr);
    EXPECT_EQ (linkBetween (m1, t), nullptr);
}

TEST_F (LinkEditing, OctaveShiftMovesTheSlaveAndKeepsItsSlavesWhereTheyAre)
{
    const int m1 = note (60, 0.0f);
    const int m2 = note (53, 0.0f);
    const int s = note (67, 1.0f);
    const int t = note (71, 2.0f);
    const int u = note (74, 3.0f);
    const int sm1 = link (s, m1, 3, 2);
    // This second link also has s as its slave, so shifting sm1 by 2 must shift it too or the two
    // masters would disagree more than before. 5 + 2 = 7 is cut to 6.
    link (s, m2, 2, 1, 5); // clamps at 6
    link (t, s, 5, 4);
    link (u, s, 3, 2);
    const float tBefore = p.getNotesAndLinks().getActualNoteFrequency (t);
    // Slaves named in this set keep their link as it is and so move with s. t is not named, so its
    // link takes -2 to cancel the +2 and its frequency holds.
    const std::set<int> keep { u };
    p.getNotesAndLinks().shiftLinkOctave (sm1, 2, &keep);
    EXPECT_EQ (linkBetween (s, m1)->octaveTranspose, 2);
    EXPECT_EQ (linkBetween (s, m2)->octaveTranspose, 6);
    EXPECT_EQ (stored (s)->midiNote, 91);
    EXPECT_EQ (linkBetween (t, s)->octaveTranspose, -2);
    EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (t), tBefore, tBefore * 1e-4);
    EXPECT_EQ (linkBetween (u, s)->octaveTranspose, 0); // kept: it moves along
}

TEST_F (LinkEditing, HarmonicSettersClampAndResnapTakesOneSnapshot)
{
    const int m = note (60, 0.0f);
    const int s = note (67, 0.0f);
    const int l = link (s, m, 3, 2);
    // The single-harmonic setters clamp to 1..32767, where createLinkWithRatio refuses the same
    // kind of input.
    p.getNotesAndLinks().setLinkSlaveHarmonic (l, 0);
    EXPECT_EQ (linkBetween (s, m)->slaveHarmonic, 1);
    p.getNotesAndLinks().setLinkSlaveHarmonic (l, 40000);
    EXPECT_EQ (linkBetween (s, m)->slaveHarmonic, 32767);
    // The setters do not reduce either: 6:4 stays as written until recalculateLinkRatio turns it
    // into 3:2.
    p.getNotesAndLinks().setLinkSlaveHarmonic (l, 6);
    p.getNotesAndLinks().setLinkMasterHarmonic (l, 4);
    EXPECT_EQ (linkBetween (s, m)->slaveHarmonic, 6);
    EXPECT_EQ (linkBetween (s, m)->masterHarmonic, 4);

    p.getNotesAndLinks().recalculateLinkRatio (l);
    EXPECT_EQ (linkBetween (s, m)->slaveHarmonic, 3);
    EXPECT_EQ (linkBetween (s, m)->masterHarmonic, 2);

    // An empty set must not leave an undo step. The count of 0 also shows that the harmonic edits
    // above pushed none.
    p.getNotesAndLinks().resnapLinkedNotes ({});
    EXPECT_EQ (undoDepth(), 0u);
    p.getNotesAndLinks().resnapLinkedNotes ({ s });
    EXPECT_EQ (undoDepth(), 1u);
}

TEST_F (LinkEditing, WrittenPitchFollowsLinkMutations)
{
    const int a = note (60, 0.0f);
    EXPECT_FALSE (p.getNotesAndLinks().setTimelineNotePitchForLinkMutation (a, 60));
    EXPECT_TRUE (p.getNotesAndLinks().setTimelineNotePitchForLinkMutation (a, 60, 0.002f));
    // The result tells whether the pitch moved noticeably, not whether anything was written: a
    // step of 0.0005 cents returns false, yet the new offset is stored.
    EXPECT_FALSE (p.getNotesAndLinks().setTimelineNotePitchForLinkMutation (a, 60, 0.0025f));
    EXPECT_FLOAT_EQ (stored (a)->centsOffset, 0.0025f);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (a);
        n->bounced = true;
        n->editDetails().samplePath = "/tmp/take.wav";
        // For a bounced note with a sample the playback rate follows the key: 12 semitones up
        // gives a rate of 2.
        EXPECT_TRUE (p.getNotesAndLinks().setTimelineNotePitchForLinkMutation (a, 72));
    }
    EXPECT_FLOAT_EQ (stored (a)->details().samplePlaybackRate, 2.0f);

    std::vector<int> ids;
    clip (1, 3, 0.0f, 8.0f, 2, 4.0f, { 62 }, &ids);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        // The id names the clip note as it sounds in the second pass. The write lands on the
        // clip's own note, which the passes share; an id matching no note returns false.
        EXPECT_TRUE (p.getNotesAndLinks().setTimelineNotePitchForLinkMutation (Sonvale::projectedClipNoteId (3, ids[0], 1), 65));
        EXPECT_FALSE (p.getNotesAndLinks().setTimelineNotePitchForLinkMutation (-12345, 65));
    }
    EXPECT_EQ (tracks()[1].clips[0].notes[0].midiNote, 65);

    const int b = note (69, 0.0f);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        // 445 Hz against 440 Hz is about 19.56 cents above key 69.
        p.getNotesAndLinks().getNoteStore().findNoteForEdit (b)->centsOffset = 1200.0f * std::log2 (445.0f / 440.0f);
    }
    // The 1 raises the note by an octave, from 69 to 81, and the cents offset must survive the
    // move.
    p.getNotesAndLinks().materializeResolvedPitchForNotes ({ b }, 1);
    EXPECT_EQ (stored (b)->midiNote, 81);
    EXPECT_NEAR (stored (b)->centsOffset, 19.56f, 0.01f);
}

TEST_F (LinkEditing, LinksBetweenAdjacentClipPassesBecomeClipPatterns)
{
    std::vector<int> ids;
    clip (0, 9, 0.0f, 12.0f, 3, 4.0f, { 60, 67 }, &ids); // three passes
    const int root = ids[0], fifth = ids[1];
    // Passes count from 0. The first pass goes by the clip note's plain id, which is why fifth and
    // root also appear below without pid.
    const auto pid = [] (int clipNote, int pass) { return Sonvale::projectedClipNoteId (9, clipNote, pass); };

    // Same pass: canonicalised onto the clip notes.
    ASSERT_TRUE (p.getNotesAndLinks().createLinkWithRatio (pid (fifth, 1), pid (root, 1), 3, 2, false, false));
    EXPECT_NE (linkBetween (fifth, root), nullptr);

    // Later copy as slave: a pattern and one generated link per pass pair.
    const auto linksBefore = p.getNotesAndLinks().getLinkStore().links().size();
    ASSERT_TRUE (p.getNotesAndLinks().createLinkWithRatio (pid (root, 1), fifth, 4, 3, false, false));
    // A reference, not a copy, so the later checks on c see the edits made after this line.
    const auto& c = tracks()[0].clips[0];
    ASSERT_EQ (c.crossLinks.size(), 1u);
    EXPECT_EQ (c.crossLinks[0].prevNoteId, fifth);
    EXPECT_EQ (c.crossLinks[0].nextNoteId, root);
    EXPECT_EQ (c.crossLinks[0].slaveH, 4);
    EXPECT_EQ (c.crossLinks[0].masterH, 3);
    // Three passes have two adjacent pairs, 0 to 1 and 1 to 2, so one pattern yields two links.
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().links().size(), linksBefore + 2);
    EXPECT_NE (linkBetween (pid (root, 1), fifth), nullptr);
    EXPECT_NE (linkBetween (pid (root, 2), pid (fifth, 1)), nullptr);

    // Earlier copy as slave: stored as the reciprocal, so the relation holds.
    ASSERT_TRUE (p.getNotesAndLinks().createLinkWithRatio (pid (fifth, 1), pid (fifth, 2), 1, 2, false, false));
    ASSERT_EQ (c.crossLinks.size(), 2u);
    EXPECT_EQ (c.crossLinks[1].prevNoteId, fifth);
    EXPECT_EQ (c.crossLinks[1].nextNoteId, fifth);
    EXPECT_EQ (c.crossLinks[1].slaveH, 2);
    EXPECT_EQ (c.crossLinks[1].masterH, 1);
    EXPECT_EQ (c.crossLinks[1].octave, -1); // the made link carried +1

    // Changing one generated link changes all of its pattern.
    const auto* generated = linkBetween (pid (root, 2), pid (fifth, 1));
    ASSERT_NE (generated, nullptr);
    EXPECT_TRUE (p.getNotesAndLinks().setLinkRatio (generated->id, 5, 4, false));
    EXPECT_EQ (c.crossLinks[0].slaveH, 5);
    EXPECT_EQ (linkBetween (pid (root, 1), fifth)->slaveHarmonic, 5);

    // Deleting one generated link removes the pattern and every pass pair's link.
    p.getNotesAndLinks().deleteLinkById (linkBetween (pid (root, 1), fifth)->id);
    // The pattern left over is the fifth-to-fifth one, which this deletion must not touch.
    EXPECT_EQ (c.crossLinks.size(), 1u);
    EXPECT_EQ (linkBetween (pid (root, 1), fifth), nullptr);
    EXPECT_EQ (linkBetween (pid (root, 2), pid (fifth, 1)), nullptr);
}
