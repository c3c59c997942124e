/*
 * Checks how a loop copies its source notes and their links into later passes, and what becomes of
 * the copies when the loop is edited, deleted or dissolved. A loop records the ids of its sources;
 * the copies point back through sourceNoteId and carry their pass in loopIteration. Changing the
 * repetitions builds the copies anew with new ids, so tests fetch repeats again with repeatsOf()
 * after such an edit instead of keeping old ids. Expected counts follow from the number of
 * sources, passes and layers.
 */
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "NotesFixture.h"

#include "editing/NoteLoopRegeneration.h"
#include "model/Note.h"

using editingtest::NotesFixture;

using NoteLoops = NotesFixture;

namespace
{
// Collects copies of the notes made from one source, in stored order; callers rely on index 0
// being pass 1 and index 1 being pass 2. Copies on vertical layers share the same source id and
// would be included as well. The source itself is not. The result is by value, so it outlives a
// rebuild, but the ids in it may then be stale.
std::vector<Sonvale::Note> repeatsOf (const std::vector<Sonvale::Note>& notes, int source)
{
    std::vector<Sonvale::Note> out;
    for (const auto& n : notes)
        if (n.sourceNoteId == source)
            out.push_back (n);
    return out;
}
} // namespace

TEST_F (NoteLoops, CreationTakesTheNotesInTheWindowAndRefusesAnEmptyWindow)
{
    const int inside = note (60, 0.0f);
    const int otherTrack = note (62, 3.5f, 1.0f, 4);
    // The time window is half open while the key range includes both ends: a start at beat 4 is
    // outside a window from 0 to 4, but key 72 is inside one whose top is 72.
    const int atEnd = note (60, 4.0f);
    const int atTop = note (72, 1.0f);
    const int above = note (73, 1.0f);
    EXPECT_EQ (p.getNotesAndLinks().createNoteLoop (4.0f, 4.0f, 72.0f, 60.0f, 0), -1);
    EXPECT_EQ (p.getNotesAndLinks().createNoteLoop (4.0f, 2.0f, 72.0f, 60.0f, 0), -1);

    p.hooks.selectedTrack = 2;
    // Track -1 means the selected track. It does not filter notes: the one on track 4 is taken
    // into a loop on track 2.
    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 4.0f, 72.0f, 60.0f, -1);
    ASSERT_GE (loop, 1);
    const auto* l = p.getNotesAndLinks().findLoopById (loop);
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->trackId, 2);
    EXPECT_EQ (l->sourceNoteIds, (std::set<int32_t> { inside, otherTrack, atTop }));
    EXPECT_EQ (stored (atEnd)->loopId, -1);
    EXPECT_EQ (stored (above)->loopId, -1);

    // An unknown track id falls back to the first track in the list, not to the selected one. A
    // note belongs to one loop at a time, so this second loop over the same window is created
    // without sources.
    const int second = p.getNotesAndLinks().createNoteLoop (0.0f, 4.0f, 72.0f, 60.0f, 99);
    EXPECT_EQ (second, loop + 1);
    EXPECT_TRUE (p.getNotesAndLinks().findLoopById (second)->sourceNoteIds.empty()); // taken already
    EXPECT_EQ (p.getNotesAndLinks().findLoopById (second)->trackId, p.tracks().front().id);
}

TEST_F (NoteLoops, RegenerationCopiesNotesLinksAndLayersWithinLimits)
{
    const int a = note (60, 0.0f, 1.0f);
    const int b = note (120, 1.0f, 1.0f);
    link (b, a, 5, 1, 2);
    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 127.0f, 0.0f, 0);

    // A negative count is raised to 0, which leaves the sources and no copies.
    p.getNotesAndLinks().setLoopRepetitions (loop, -3);
    EXPECT_EQ (p.getNotesAndLinks().findLoopById (loop)->repetitions, 0);
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 2u);

    p.getNotesAndLinks().setLoopRepetitions (loop, 2);
    auto notes = p.getNotesAndLinks().getNotes();
    ASSERT_EQ (notes.size(), 6u);
    // The link between the two sources is copied once per pass: 1 + 2 = 3.
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().links().size(), 3u);
    const auto ra = repeatsOf (notes, a);
    ASSERT_EQ (ra.size(), 2u);
    // A copy starts at the source's start plus pass times loop length: 0 + 2 x 2 = 4.
    EXPECT_FLOAT_EQ (ra[1].startBeat, 4.0f);
    EXPECT_EQ (ra[1].loopIteration, 2);

    // The same count again: the same shape with new ids.
    const auto firstIds = ra[0].id;
    p.getNotesAndLinks().setLoopRepetitions (loop, 2);
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 6u);
    EXPECT_NE (repeatsOf (p.getNotesAndLinks().getNotes(), a)[0].id, firstIds);

    // One layer up: key 132 does not exist, so b and its link are not copied there.
    p.getNotesAndLinks().setLoopVerticalReps (loop, 1, -4);
    EXPECT_EQ (p.getNotesAndLinks().findLoopById (loop)->verticalRepDown, 0);
    notes = p.getNotesAndLinks().getNotes();
    EXPECT_EQ (notes.size(), 9u); // 2 sources + 2 x 2 repeats + 3 copies of a an octave up
    for (const auto& n : notes)
        EXPECT_LE (n.midiNote, 127);
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().links().size(), 3u);

    // One request cannot create millions of notes.
    p.getNotesAndLinks().setLoopVerticalReps (loop, 10000, 10000);
    p.getNotesAndLinks().setLoopRepetitions (loop, 1000000000);
    EXPECT_EQ (p.getNotesAndLinks().findLoopById (loop)->verticalRepUp, Sonvale::editing::maxLoopLayers);
    EXPECT_LE (p.getNotesAndLinks().findLoopById (loop)->repetitions, Sonvale::editing::maxLoopRepetitions);
    // The limit applies to generated notes, and the two sources come on top of it.
    EXPECT_LE ((int) p.getNotesAndLinks().getNotes().size(), Sonvale::editing::maxLoopGeneratedNotes + 2);

    // Deleting the loop removes its copies but keeps the sources and the link between them, now as
    // free notes.
    p.getNotesAndLinks().deleteNoteLoop (loop);
    EXPECT_EQ (p.getNotesAndLinks().findLoopById (loop), nullptr);
    notes = p.getNotesAndLinks().getNotes();
    ASSERT_EQ (notes.size(), 2u);
    for (const auto& n : notes)
        EXPECT_EQ (n.loopId, -1);
    EXPECT_NE (linkBetween (b, a), nullptr);
}

TEST_F (NoteLoops, CrossfadesAtTheSeamsAreLimitedToHalfTheLoop)
{
    const int a = note (60, 0.0f, 2.0f);
    const int b = note (64, 0.0f, 1.5f);
    const int c = note (67, 0.0f, 0.5f);
    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 127.0f, 0.0f, 0);
    p.getNotesAndLinks().setLoopCrossfade (loop, -1.0f);
    EXPECT_EQ (p.getNotesAndLinks().findLoopById (loop)->crossfadeBeats, 0.0f);
    // The fade is capped at half the 2-beat loop, so 3 acts as 1. A note that stops before the
    // seam fades only for what is left of that beat: b ends 0.5 early and gets 1 - 0.5 = 0.5,
    // while c ends 1.5 early and gets none.
    p.getNotesAndLinks().setLoopCrossfade (loop, 3.0f);
    p.getNotesAndLinks().setLoopRepetitions (loop, 2);
    EXPECT_FLOAT_EQ (stored (a)->fadeInBeats, 0.0f); // the source iteration only fades out
    EXPECT_FLOAT_EQ (stored (a)->fadeOutBeats, 1.0f);
    EXPECT_FLOAT_EQ (stored (b)->fadeOutBeats, 0.5f);
    EXPECT_FLOAT_EQ (stored (c)->fadeOutBeats, 0.0f); // ends 1.5 beats early
    const auto ra = repeatsOf (p.getNotesAndLinks().getNotes(), a);
    EXPECT_FLOAT_EQ (ra[0].fadeInBeats, 1.0f);
    // A repeat in the middle has a seam on both sides, so it fades in and out.
    EXPECT_FLOAT_EQ (ra[0].fadeOutBeats, 1.0f);
    EXPECT_FLOAT_EQ (ra[1].fadeInBeats, 1.0f);
}

TEST_F (NoteLoops, LinksAcrossIterationsBecomePatternsAndIntraLinksFollowEveryRepeat)
{
    const int a = note (60, 0.0f);
    const int b = note (67, 1.0f);
    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 127.0f, 0.0f, 0);
    p.getNotesAndLinks().setLoopRepetitions (loop, 3);

    // Same iteration: regenerated so every repeat carries the link.
    ASSERT_GE (p.getNotesAndLinks().createLink (b, a).linkId, 0);
    // One link per pass: the source pass and its three repeats.
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().links().size(), 4u);

    // Earlier copy as slave across iterations: kept as the reciprocal.
    const auto a1 = repeatsOf (p.getNotesAndLinks().getNotes(), a)[0];
    ASSERT_EQ (a1.loopIteration, 1);
    // The slave b is in pass 0 and its master in pass 1. Patterns run from the earlier note to the
    // later one, so this one is turned round: b at 3/4 of a means that a is at 4/3 of b.
    EXPECT_TRUE (p.getNotesAndLinks().createLinkWithRatio (b, a1.id, 3, 4, false, false));
    p.getNotesAndLinks().replicateCrossIterationLinks (loop);
    const auto* l = p.getNotesAndLinks().findLoopById (loop);
    ASSERT_EQ (l->crossLinks.size(), 1u);
    EXPECT_EQ (l->crossLinks[0].prevNoteId, b);
    // The pattern names the source a, not the copy a1, because copies get new ids when they are
    // rebuilt.
    EXPECT_EQ (l->crossLinks[0].nextNoteId, a);
    EXPECT_EQ (l->crossLinks[0].slaveH, 4);
    EXPECT_EQ (l->crossLinks[0].masterH, 3);
    // Four passes have three seams, so the pattern adds three links to the four inside the passes.
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().links().size(), 4u + 3u);

    // Deleting a link between two repeats deletes its copies in every repeat.
    const auto b2 = repeatsOf (p.getNotesAndLinks().getNotes(), b)[1];
    const auto a2 = repeatsOf (p.getNotesAndLinks().getNotes(), a)[1];
    const auto* copy = linkBetween (b2.id, a2.id);
    ASSERT_NE (copy, nullptr);
    p.getNotesAndLinks().deleteLinkById (copy->id);
    EXPECT_EQ (linkBetween (b, a), nullptr);
    // The four links inside the passes are gone, and the three across the seams must remain.
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().links().size(), 3u);
}

// A resize right after another edit of the same loop: the note the grown
// bounds take in gets its repeats too.
TEST_F (NoteLoops, ANoteAResizeTakesInRightAfterALoopEditGetsItsRepeats)
{
    note (60, 0.0f);
    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 127.0f, 0.0f, 0);
    // Starts after the loop's end at beat 2 and on another key than the repeats, so it stays a
    // free note until the resize to beat 3.
    const int later = note (64, 2.5f);
    p.getNotesAndLinks().setLoopRepetitions (loop, 2);
    ASSERT_NE (stored (later), nullptr);
    p.getNotesAndLinks().resizeNoteLoop (loop, 0.0f, 3.0f);
    ASSERT_NE (stored (later), nullptr);
    EXPECT_EQ (stored (later)->loopId, loop);
    EXPECT_EQ (repeatsOf (p.getNotesAndLinks().getNotes(), later).size(), 2u);

    const int high = note (100, 0.5f);
    p.getNotesAndLinks().setLoopRepetitions (loop, 2);
    // These are the key bounds the loop was created with, so a note added since then must be a
    // member after this call even though the range has not grown.
    p.getNotesAndLinks().resizeNoteLoopVertical (loop, 127.0f, 0.0f);
    EXPECT_EQ (stored (high)->loopId, loop);
    EXPECT_EQ (repeatsOf (p.getNotesAndLinks().getNotes(), high).size(), 2u);
}

TEST_F (NoteLoops, MembershipEditsResizeDetachAndDissolve)
{
    const int a = note (60, 0.0f);
    const int b = note (64, 1.5f);
    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 127.0f, 0.0f, 0);
    // The three notes sit exactly where the repeats of the note added later will fall: 0.5 + 2, +
    // 4 and + 6 beats, on the same key.
    const int dup = note (66, 2.5f);
    const int partner = note (66, 4.5f);
    const int dupLinked = note (66, 6.5f);
    link (dupLinked, partner, 1, 1);
    p.getNotesAndLinks().setLoopRepetitions (loop, 3);

    const int added = note (66, 0.5f);
    link (partner, added, 1, 1);
    p.getNotesAndLinks().addNoteToLoop (added, loop);
    EXPECT_EQ (stored (dup), nullptr);         // sat where a repeat goes
    ASSERT_NE (stored (partner), nullptr);     // a link partner stays
    EXPECT_EQ (stored (dupLinked), nullptr);   // not a partner of the added note
    EXPECT_EQ (linkBetween (dupLinked, partner), nullptr);
    EXPECT_TRUE (p.getNotesAndLinks().findLoopById (loop)->sourceNoteIds.count (added));
    const auto before = p.getNotesAndLinks().getNotes().size();
    p.getNotesAndLinks().addNoteToLoop (added, loop); // already in a loop: nothing
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), before);

    // Shrinking the loop to end at beat 1 puts b at 1.5 outside: b stays as a free note, but its
    // repeats are removed.
    p.getNotesAndLinks().resizeNoteLoop (loop, 0.0f, 1.0f);
    EXPECT_EQ (stored (b)->loopId, -1);
    EXPECT_TRUE (repeatsOf (p.getNotesAndLinks().getNotes(), b).empty());
    p.getNotesAndLinks().resizeNoteLoop (loop, 1.0f, 1.0f); // refused
    EXPECT_FLOAT_EQ (p.getNotesAndLinks().findLoopById (loop)->endBeat, 1.0f);

    // Raising the bottom key to 62 releases a, which is on key 60.
    p.getNotesAndLinks().resizeNoteLoopVertical (loop, 127.0f, 62.0f);
    EXPECT_EQ (stored (a)->loopId, -1);

    const auto repeats = repeatsOf (p.getNotesAndLinks().getNotes(), added);
    ASSERT_FALSE (repeats.empty());
    // Detaching a repeat frees that one copy. Detaching the source frees its remaining repeats too
    // and keeps them with their ids, unlike the resize above, which removed them.
    p.getNotesAndLinks().detachNoteFromLoop (repeats[0].id);
    EXPECT_EQ (stored (repeats[0].id)->loopId, -1);
    p.getNotesAndLinks().detachNoteFromLoop (added);
    EXPECT_EQ (stored (added)->loopId, -1);
    EXPECT_FALSE (p.getNotesAndLinks().findLoopById (loop)->sourceNoteIds.count (added));
    for (const auto& r : repeats)
        EXPECT_EQ (stored (r.id)->loopId, -1);

    const int c = note (70, 0.2f);
    p.getNotesAndLinks().addNoteToLoop (c, loop);
    const auto count = p.getNotesAndLinks().getNotes().size();
    // Dissolving keeps the copies as free notes, so the count does not change; deleting the loop
    // would remove them.
    p.getNotesAndLinks().dissolveNoteLoop (loop);
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), count);
    EXPECT_EQ (p.getNotesAndLinks().findLoopById (loop), nullptr);
    for (const auto& n : p.getNotesAndLinks().getNotes())
        EXPECT_EQ (n.loopId, -1);
}

TEST_F (NoteLoops, SourceEditsAndRatioUpdatesReachTheRepeats)
{
    const int a = note (60, 0.0f);
    const int b = note (67, 0.5f);
    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 127.0f, 0.0f, 0);
    link (b, a, 1, 1);
    p.getNotesAndLinks().setLoopRepetitions (loop, 2);
    {
        // A write straight into the store changes the source alone; the call after this scope
        // carries it to the repeats.
        auto held = p.getNotesAndLinks().lockNotes();
        auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (a);
        n->midiNote = 62;
        n->startBeat = 0.25f;
        n->velocity = 80;
    }
    p.getNotesAndLinks().propagateSourceNoteChange (a);
    for (const auto& r : repeatsOf (p.getNotesAndLinks().getNotes(), a))
    {
        EXPECT_EQ (r.midiNote, 62);
        EXPECT_EQ (r.velocity, 80);
        // The new start moves with the pass: pass 2 begins at 0.25 + 2 x 2 = 4.25.
        EXPECT_FLOAT_EQ (r.startBeat, 0.25f + 2.0f * (float) r.loopIteration);
    }
    // The link was made as 1/1, so the ratio below can only come from the keys the two notes have
    // now.
    p.getNotesAndLinks().recalculateIntraLoopLinkRatios (a);
    EXPECT_EQ (linkBetween (b, a)->slaveHarmonic, 4); // 67 over 62: a fourth
    EXPECT_EQ (linkBetween (b, a)->masterHarmonic, 3);
}
