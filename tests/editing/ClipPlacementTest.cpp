// Clip placement, copies and loop settings on the notes model.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "NotesFixture.h"

#include "support/ProjectInvariants.h"
#include "model/Clip.h"

namespace
{
// Checks how clip edits change the notes model: moving, copying and deleting clips, and setting
// their loop count, region and event mode. Each test builds clips on a track, calls the clip
// editing object, then reads the result back through the track list, the links, the next note id
// or the undo depth. The undo depth matters as much as the return value, because some edits take
// their own undo step and others leave that to the caller. The helpers find tracks by position,
// while the edits want a track's id, so trackId turns one into the other.
class ClipPlacement : public editingtest::NotesFixture
{
protected:
    int trackId (int index) { return tracks()[(size_t) index].id; }
    // Searches the live clip list and returns a pointer into it, or null when that track holds no
    // such clip. An edit can add or remove clips, so look the clip up again after one.
    const Sonvale::Clip* findClip (int trackIndex, int clipId)
    {
        for (const auto& c : tracks()[(size_t) trackIndex].clips)
            if (c.id == clipId)
                return &c;
        return nullptr;
    }
    std::size_t undoCount() { return undoDepth(); }
    // Notes, tracks and links go in together because links name their ends by id, and an end may
    // be a free note or a note inside a clip.
    void expectSound() { EXPECT_PROJECT_SOUND (p.getNotesAndLinks().getNotes(), tracks(), p.getNotesAndLinks().getLinks()); }
};
} // namespace

TEST_F (ClipPlacement, MovesRefuseUnknownPlacesAndNeverGoBelowZero)
{
    clip (0, 5, 4.0f, 4.0f, 1, 0.0f, { 60, 62 });
    const int t0 = trackId (0), t1 = trackId (1);
    // An unknown clip, source track or target track must be refused before an undo step is taken,
    // so the depth is still 0 after all three.
    EXPECT_FALSE (p.getClipEditing().moveClip (t0, 99, 1.0f, true));
    EXPECT_FALSE (p.getClipEditing().moveClip (999, 5, 1.0f, true));
    EXPECT_FALSE (p.getClipEditing().moveClipToTrack (t0, 5, 999, 1.0f));
    EXPECT_EQ (undoCount(), 0u);

    // The request for beat -3 succeeds and lands on 0. The last argument decides whether the move
    // takes an undo step: false here leaves the depth at 0, true below raises it to 1.
    EXPECT_TRUE (p.getClipEditing().moveClip (t0, 5, -3.0f, false));
    EXPECT_EQ (findClip (0, 5)->startBeat, 0.0f);
    EXPECT_EQ (undoCount(), 0u);
    EXPECT_TRUE (p.getClipEditing().moveClip (t0, 5, 2.0f, true));
    EXPECT_EQ (undoCount(), 1u);

    // Onto its own track: a plain move without an undo entry.
    EXPECT_TRUE (p.getClipEditing().moveClipToTrack (t0, 5, t0, 6.0f));
    EXPECT_EQ (findClip (0, 5)->startBeat, 6.0f);
    EXPECT_EQ (undoCount(), 1u);

    // The note ids are copied out as plain numbers because the clip leaves track 0 in the next
    // call. They must come through unchanged, since links refer to notes by id.
    const auto ids = std::vector<int> { findClip (0, 5)->notes[0].id, findClip (0, 5)->notes[1].id };
    EXPECT_TRUE (p.getClipEditing().moveClipToTrack (t0, 5, t1, -1.0f));
    EXPECT_EQ (findClip (0, 5), nullptr);
    // The clip keeps its id 5 on the new track, but its stored trackId has to follow the move. The
    // start is clamped here as well, from -1 to 0.
    const auto* moved = findClip (1, 5);
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (moved->trackId, t1);
    EXPECT_EQ (moved->startBeat, 0.0f);
    EXPECT_EQ (moved->notes[0].id, ids[0]);
    EXPECT_EQ (moved->notes[1].id, ids[1]);
    expectSound();
}

TEST_F (ClipPlacement, DuplicateTakesTheNextClipIdAndFreshNoteIdsWithItsLoopPatterns)
{
    std::vector<int> ids;
    clip (0, 3, 4.0f, 4.0f, 1, 0.0f, { 60, 64, 67 }, &ids);
    {
        // The lock is held only while the model is changed by hand; the block ends it before the
        // clip editing call. The pattern runs from the third note in one pass to the first note in
        // the next.
        auto held = p.getNotesAndLinks().lockNotes();
        tracksForEdit()[0].clips.back().crossLinks.push_back ({ ids[2], ids[0], 3, 2, 0 });
    }
    const int nextBefore = p.getNotesAndLinks().getNoteStore().peekNextNoteId();
    // 42 is a marker: a refused copy must overwrite it with -1, so a caller cannot mistake an old
    // value for a new clip id.
    int copyId = 42;
    EXPECT_FALSE (p.getClipEditing().duplicateClip (trackId (0), 77, &copyId));
    EXPECT_EQ (copyId, -1);

    ASSERT_TRUE (p.getClipEditing().duplicateClip (trackId (0), 3, &copyId));
    EXPECT_EQ (copyId, 4);
    const auto* copy = findClip (0, 4);
    ASSERT_NE (copy, nullptr);
    // The copy starts where its source ends: 4 + 4 = 8.
    EXPECT_EQ (copy->startBeat, 8.0f);
    ASSERT_EQ (copy->notes.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (copy->notes[(size_t) i].id, nextBefore + i);
    // Three notes use up exactly three ids, and the refused call before used none.
    EXPECT_EQ (p.getNotesAndLinks().getNoteStore().peekNextNoteId(), nextBefore + 3);
    // The copy's pattern names the copy's notes, not the original's.
    ASSERT_EQ (copy->crossLinks.size(), 1u);
    EXPECT_EQ (copy->crossLinks[0].prevNoteId, nextBefore + 2);
    EXPECT_EQ (copy->crossLinks[0].nextNoteId, nextBefore);
    EXPECT_EQ (findClip (0, 3)->crossLinks[0].prevNoteId, ids[2]);
    EXPECT_EQ (undoCount(), 1u);
    expectSound();
}

TEST_F (ClipPlacement, DeletingAClipTakesTheLinksToItsNotesInEveryPass)
{
    std::vector<int> ids;
    clip (0, 2, 0.0f, 4.0f, 2, 2.0f, { 60, 64 }, &ids);
    const int free = note (67, 10.0f);
    // The clip plays its 2-beat window twice. This is the id its second note has in pass 1, a
    // repetition that is not stored as a note of its own but can still be the end of a link.
    const int laterPass = Sonvale::projectedClipNoteId (2, ids[1], 1);
    // The first argument is the slave, the second the master. The clip is thus a master in one
    // link and a slave in the other, and deleting it must remove both.
    link (free, ids[0], 3, 2);
    link (laterPass, free, 4, 5);
    const int kept = note (72, 12.0f);
    // Both ends are free notes, so this link has to survive the deletion.
    link (kept, free, 2, 1);

    EXPECT_FALSE (p.getClipEditing().deleteClip (trackId (0), 9));
    EXPECT_EQ (undoCount(), 0u);
    ASSERT_TRUE (p.getClipEditing().deleteClip (trackId (0), 2));
    EXPECT_EQ (findClip (0, 2), nullptr);
    const auto links = p.getNotesAndLinks().getLinks();
    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].slaveNoteId, kept);
    EXPECT_EQ (undoCount(), 1u);
    expectSound();
}

TEST_F (ClipPlacement, LoopCountAndLength)
{
    clip (0, 1, 0.0f, 4.0f, 3, 0.0f, { 60 });
    // A count of 0 is stored as 1, the lowest count, which means the clip does not repeat.
    EXPECT_TRUE (p.getClipEditing().setClipLoopCount (trackId (0), 1, 0));
    EXPECT_EQ (findClip (0, 1)->loopCount, 1);
    EXPECT_TRUE (p.getClipEditing().setClipLoopCount (trackId (0), 1, 1)); // stored even when unchanged
    EXPECT_EQ (undoCount(), 2u);
    // Zero and negative lengths are refused and not clamped, unlike the loop count, and they take
    // no undo step.
    EXPECT_FALSE (p.getClipEditing().setClipLengthForTest (trackId (0), 1, 0.0f));
    EXPECT_FALSE (p.getClipEditing().setClipLengthForTest (trackId (0), 1, -2.0f));
    EXPECT_EQ (undoCount(), 2u);
    EXPECT_TRUE (p.getClipEditing().setClipLengthForTest (trackId (0), 1, 0.25f));
    EXPECT_EQ (findClip (0, 1)->lengthBeats, 0.25f);
    EXPECT_EQ (findClip (0, 1)->notes.size(), 1u); // content beyond the length stays
}

TEST_F (ClipPlacement, LoopRegionClampsAndRefusesWhatChangesNothing)
{
    struct Case
    {
        float start, length; // request on a 4-beat clip that does not loop yet
        float wantStart, wantLength;
    };
    int id = 100;
    // The region is kept inside the clip and at least 0.001 beats long. A start of 3.9995 is
    // capped at 4 - 0.001 = 3.999, which leaves 0.001 for the length. A start of -1 moves to 0
    // without shortening the length of 2, and 1 + 10 is cut at the clip's end, giving 3.
    for (const auto& c : { Case { -1.0f, 2.0f, 0.0f, 2.0f }, Case { 3.9995f, 1.0f, 3.999f, 0.001f },
                           Case { 1.0f, 10.0f, 1.0f, 3.0f }, Case { 0.5f, 0.0004f, 0.5f, 0.001f } })
    {
        // Each case gets a new clip, because the count is only seen to rise from 1 to 2 on a clip
        // that does not loop yet.
        ++id;
        clip (0, id, 0.0f, 4.0f, 1, 0.0f, { 60 });
        ASSERT_TRUE (p.getClipEditing().setClipLoopRegion (trackId (0), id, c.start, c.length)) << c.start;
        const auto* r = findClip (0, id);
        EXPECT_NEAR (r->loopStartBeat, c.wantStart, 1.0e-6f) << c.start;
        EXPECT_NEAR (r->loopLengthBeats, c.wantLength, 1.0e-6f) << c.start;
        EXPECT_EQ (r->loopCount, 2) << c.start;
        // The same request again is refused because its clamped values equal the stored ones, even
        // where the raw request differs from them.
        EXPECT_FALSE (p.getClipEditing().setClipLoopRegion (trackId (0), id, c.start, c.length)) << c.start;
    }
    EXPECT_EQ (undoCount(), 0u); // the callers take the snapshot

    clip (0, 7, 0.0f, 4.0f, 3, 0.0f, { 60 });
    EXPECT_FALSE (p.getClipEditing().setClipLoopRegion (trackId (0), 7, 1.0f, 0.0f)); // no region to clear
    ASSERT_TRUE (p.getClipEditing().setClipLoopRegion (trackId (0), 7, 1.0f, 2.0f));
    // A length of zero or less clears the region. Start and length both return to 0, while the
    // loop count of 3 stays.
    ASSERT_TRUE (p.getClipEditing().setClipLoopRegion (trackId (0), 7, 1.0f, -1.0f));
    EXPECT_EQ (findClip (0, 7)->loopStartBeat, 0.0f);
    EXPECT_EQ (findClip (0, 7)->loopLengthBeats, 0.0f);
    EXPECT_EQ (findClip (0, 7)->loopCount, 3);

    // A clip of no length has no room for even the shortest region.
    clip (0, 8, 0.0f, 0.0f, 1, 0.0f, {});
    EXPECT_FALSE (p.getClipEditing().setClipLoopRegion (trackId (0), 8, 0.0f, 1.0f));
}

TEST_F (ClipPlacement, ActivatingTheLoopFollowsTheNotesOrTheWholeClip)
{
    auto& withNotes = clip (0, 1, 0.0f, 8.0f, 1, 0.0f, { 60, 62 });
    {
        auto held = p.getNotesAndLinks().lockNotes();
        withNotes.notes.edit()[0].startBeat = 1.0f;
        withNotes.notes.edit()[0].lengthBeats = 1.0f;
        withNotes.notes.edit()[1].startBeat = 2.0f;
        withNotes.notes.edit()[1].lengthBeats = 1.0f;
    }
    // A negative start with no length asks the edit to find the region itself. The notes cover
    // 1..2 and 2..3, so the region becomes 1..3: start 1, length 2.
    ASSERT_TRUE (p.getClipEditing().activateClipLoopAtCurrentLength (trackId (0), 1, -1.0f, 0.0f));
    EXPECT_FLOAT_EQ (findClip (0, 1)->loopStartBeat, 1.0f);
    EXPECT_FLOAT_EQ (findClip (0, 1)->loopLengthBeats, 2.0f);
    EXPECT_EQ (findClip (0, 1)->loopCount, 2);
    EXPECT_EQ (undoCount(), 1u);
    EXPECT_FALSE (p.getClipEditing().activateClipLoopAtCurrentLength (trackId (0), 1, -1.0f, 0.0f));
    EXPECT_EQ (undoCount(), 1u);

    // With no notes to measure, the region falls back to the whole clip, 0..6.
    clip (0, 2, 0.0f, 6.0f, 1, 0.0f, {});
    ASSERT_TRUE (p.getClipEditing().activateClipLoopAtCurrentLength (trackId (0), 2, -1.0f, 0.0f));
    EXPECT_EQ (findClip (0, 2)->loopStartBeat, 0.0f);
    EXPECT_EQ (findClip (0, 2)->loopLengthBeats, 6.0f);

    clip (0, 3, 0.0f, 4.0f, 1, 0.0f, { 60 });
    // An explicit region goes through the same start limit as setClipLoopRegion: 3.9995 becomes
    // 3.999.
    ASSERT_TRUE (p.getClipEditing().activateClipLoopAtCurrentLength (trackId (0), 3, 3.9995f, 1.0f));
    EXPECT_NEAR (findClip (0, 3)->loopStartBeat, 3.999f, 1.0e-6f);
}

TEST_F (ClipPlacement, EventModeOnlyForMidiClipsAndOnlyWhenItChanges)
{
    clip (0, 1, 0.0f, 4.0f, 2, 2.0f, { 60 });
    using Mode = Sonvale::Clip::LoopEventMode;
    // A new clip already plays starts only, so this asks for no change and is refused without an
    // undo step.
    EXPECT_FALSE (p.getClipEditing().setClipLoopEventMode (trackId (0), 1, Mode::StartsOnly));
    EXPECT_EQ (undoCount(), 0u);
    EXPECT_TRUE (p.getClipEditing().setClipLoopEventMode (trackId (0), 1, Mode::WindowOverlap));
    EXPECT_EQ (findClip (0, 1)->loopEventMode, Mode::WindowOverlap);
    EXPECT_EQ (undoCount(), 1u);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        tracksForEdit()[0].clips.back().kind = Sonvale::Clip::kindVideo;
    }
    // The stored mode is still WindowOverlap, so this would be a real change; the refusal comes
    // from the clip's kind alone.
    EXPECT_FALSE (p.getClipEditing().setClipLoopEventMode (trackId (0), 1, Mode::StartsOnly));

    EXPECT_FALSE (p.getClipEditing().renameClip (trackId (0), 5, "x"));
    EXPECT_TRUE (p.getClipEditing().renameClip (trackId (0), 1, "Verse"));
    EXPECT_EQ (findClip (0, 1)->name, "Verse");
}

// A file may name one cross-iteration pattern twice: each boundary between
// passes still gets one link, the one the first pattern makes.
TEST_F (ClipPlacement, APatternNamedTwiceLinksEachBoundaryOnce)
{
    std::vector<int> ids;
    clip (0, 3, 0.0f, 16.0f, 4, 4.0f, { 60, 64, 67 }, &ids);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        auto& patterns = tracksForEdit()[0].clips.back().crossLinks;
        // Both patterns join the same two notes and differ only in their harmonics, 3:2 against
        // 5:4, so the harmonic tells which one made a link.
        patterns.push_back ({ ids[2], ids[0], 3, 2, 0 });
        patterns.push_back ({ ids[2], ids[0], 5, 4, 0 });
    }
    // The count is already 4, but setting it again still rebuilds the links from the patterns.
    // Four passes have three boundaries, hence three links.
    ASSERT_TRUE (p.getClipEditing().setClipLoopCount (trackId (0), 3, 4));
    std::vector<std::pair<int, int>> pairs;
    for (const auto& l : p.getNotesAndLinks().getLinkStore().links())
        pairs.emplace_back (l.slaveNoteId, l.masterNoteId);
    ASSERT_EQ (pairs.size(), 3u);
    // Sorting brings equal pairs next to each other, which adjacent_find needs to see a repeat.
    std::sort (pairs.begin(), pairs.end());
    EXPECT_EQ (std::adjacent_find (pairs.begin(), pairs.end()), pairs.end());
    for (const auto& l : p.getNotesAndLinks().getLinkStore().links())
        EXPECT_EQ (l.slaveHarmonic, 3);
}

// The loop edits of the clip lane and menus take the links into the copies
// they drop off the timeline too: loop events turned to starts only, and a
// loop activated or a region set over a longer window.
TEST_F (ClipPlacement, LoopEditsTakeTheLinksOfTheCopiesTheyDrop)
{
    using Mode = Sonvale::Clip::LoopEventMode;
    std::vector<int> ids;
    // The loop count is 2, yet four passes fit: the clip's length and its window decide how many
    // passes sound.
    clip (0, 1, 0.0f, 8.0f, 2, 2.0f, { 60, 62 }, &ids);
    {
        // Window 1..3: passes 0..3, 3..5, 5..7, 7..8. The first note crosses
        // the window's start, so later passes play its end only with overlap.
        auto held = p.getNotesAndLinks().lockNotes();
        auto& c = tracksForEdit()[0].clips.back();
        c.loopStartBeat = 1.0f;
        c.loopEventMode = Mode::WindowOverlap;
        c.notes.edit()[0].startBeat = 0.5f;
        c.notes.edit()[0].lengthBeats = 1.0f;
    }
    const int free = note (67, 20.0f);
    // Each link hangs on a different repetition, so each edit below removes just one: the first
    // note in pass 1, the second in pass 3, then the second in pass 1.
    link (free, Sonvale::projectedClipNoteId (1, ids[0], 1), 3, 2);
    link (Sonvale::projectedClipNoteId (1, ids[1], 3), free, 4, 5);
    link (Sonvale::projectedClipNoteId (1, ids[1], 1), free, 5, 4);
    expectSound();
    const auto linkCount = [&] { return p.getNotesAndLinks().getLinks().size(); };

    // The first note starts at 0.5, before the window, so with starts only it no longer sounds in
    // pass 1 and its link goes.
    ASSERT_TRUE (p.getClipEditing().setClipLoopEventMode (trackId (0), 1, Mode::StartsOnly));
    EXPECT_EQ (linkCount(), 2u);
    expectSound();
    // The window grows to 1..4, leaving passes 0 to 2. The link into pass 3 goes, and the one into
    // pass 1 stays.
    ASSERT_TRUE (p.getClipEditing().activateClipLoopAtCurrentLength (trackId (0), 1, 1.0f, 3.0f)); // 0..4, 4..7, 7..8
    EXPECT_EQ (linkCount(), 1u);
    EXPECT_EQ (undoCount(), 2u);
    ASSERT_TRUE (p.getClipEditing().setClipLoopRegion (trackId (0), 1, 1.0f, 7.0f)); // reaches the end: one pass
    EXPECT_EQ (linkCount(), 0u);
    EXPECT_EQ (undoCount(), 2u) << "the region's caller takes its step";
    expectSound();
}
