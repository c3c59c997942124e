/*
 * Exercises adding, overlap resolution, deletion and grid snapping of notes through
 * getNotesAndLinks(), against the program p that the fixture provides. Tests build their data with
 * note() and link(), where the slave comes first and the master second, run an edit, then look
 * notes up again by id with stored(), which yields null once a note is gone. Values that the edit
 * would destroy, such as a frequency that depends on a link, are read before it. The grid comes
 * from p.hooks.edoSteps, so a test changes grid between two calls by writing that field.
 */
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "NotesFixture.h"

#include "harmony/LinkStore.h"
#include "model/TimelineProjection.h"
#include "editing/TimelineNoteAddress.h"
#include "harmony/LinkRatios.h"
#include "model/Note.h"
#include "model/NoteFields.h"

#include <algorithm>
#include <atomic>

using editingtest::NotesFixture;
using editingtest::et;

using NoteEditing = NotesFixture;

TEST_F (NoteEditing, AddersPickTheTrackAndSnapToTheEdoGrid)
{
    const int a = p.getNotesAndLinks().addNoteWithParams (60, 1.0f, 2.0f, 90, 3);
    ASSERT_NE (stored (a), nullptr);
    EXPECT_EQ (stored (a)->trackId, 3);
    EXPECT_EQ (stored (a)->midiNote, 60);
    EXPECT_EQ (stored (a)->centsOffset, 0.0f);
    EXPECT_EQ (stored (a)->velocity, 90);
    // Track 99 does not exist, so the note lands on the selected track instead of being refused.
    EXPECT_EQ (stored (p.getNotesAndLinks().addNoteWithParams (60, 1.0f, 2.0f, 90, 99))->trackId, p.getSelectedTrackId());

    // Steps are counted from key 69. Key 60 lies 900 cents below it and a step of 19 is 63.16
    // cents, so -900 / 63.16 = -14.25 rounds to step -14. That step sits at -884.21 cents, which
    // leaves an offset of +15.79 from key 60.
    p.hooks.edoSteps = 19;
    const int b = p.getNotesAndLinks().addNoteWithParams (60, 1.0f, 2.0f, 90, 3);
    EXPECT_EQ (stored (b)->edoStep, -14);
    EXPECT_NEAR (stored (b)->centsOffset, 15.79f, 0.01f);

    // The model arrives with the marks of a projected clip note and a negative length. A freeform
    // note belongs to no clip or source, so those fields must be reset, while the lyrics are kept
    // and the length is raised to 0.
    Sonvale::Note model;
    model.editDetails().lyrics = "la";
    model.lengthBeats = -3.0f;
    model.fromClipId = 7;
    model.sourceNoteId = 12;
    model.clipProjectionScratch = true;
    const int c = p.getNotesAndLinks().addFreeformTimelineNote (model, 5.0f, 2);
    EXPECT_EQ (stored (c)->details().lyrics, "la");
    EXPECT_EQ (stored (c)->lengthBeats, 0.0f);
    EXPECT_EQ (stored (c)->fromClipId, -1);
    EXPECT_EQ (stored (c)->sourceNoteId, -1);
    EXPECT_FALSE (stored (c)->clipProjectionScratch);
    EXPECT_EQ (stored (c)->startBeat, 5.0f);
}

TEST_F (NoteEditing, ClipTargetingWritesIntoTheClipUnderTheStart)
{
    clip (0, 1, 0.0f, 8.0f, 1, 0.0f, {});
    const auto generation = p.getNotesAndLinks().getNoteLinkGeneration();
    // Only the start decides the target: beat 7.5 is inside the 8-beat clip although the note ends
    // at 9.5. The clip grows to 9.5 to hold it instead of cutting the note.
    const auto r = p.getNotesAndLinks().addNoteWithParamsTargetingClipByStart (64, 7.5f, 2.0f, 100, 0);
    EXPECT_TRUE (r.wroteToClip);
    EXPECT_EQ (r.clipId, 1);
    EXPECT_EQ (r.trackId, 0);
    EXPECT_EQ (r.repeatIndex, 0);
    EXPECT_GT (p.getNotesAndLinks().getNoteLinkGeneration(), generation);
    const auto& c = p.tracks()[0].clips[0];
    EXPECT_FLOAT_EQ (c.lengthBeats, 9.5f);
    ASSERT_EQ (c.notes.size(), 1u);
    EXPECT_EQ (c.notes[0].id, r.noteId);
    EXPECT_FLOAT_EQ (c.notes[0].startBeat, 7.5f);
    EXPECT_FLOAT_EQ (c.notes[0].lengthBeats, 2.0f);
    // A note written into a clip lives in the clip's own list, so a lookup by id among the free
    // notes must not find it.
    EXPECT_EQ (p.getNotesAndLinks().findNoteById (r.noteId), nullptr);

    // Beat 20 is past the grown clip's end at 9.5, so the same call falls back to a free note and
    // reports clip -1.
    const auto outside = p.getNotesAndLinks().addNoteWithParamsTargetingClipByStart (64, 20.0f, 1.0f, 100, 0);
    EXPECT_FALSE (outside.wroteToClip);
    EXPECT_EQ (outside.clipId, -1);
    ASSERT_NE (stored (outside.noteId), nullptr);
}

TEST_F (NoteEditing, OverlapResolutionDeletesCutsAndShortens)
{
    // The resolved note a spans beats 2 to 4 and wins over what started earlier or together with
    // it, but yields to what starts later. The note with the same start goes, the one from 0 to 3
    // is cut to end at 2, and a itself is cut to end at 3, where the later one begins. The note on
    // track 1 is untouched, since overlaps count per track.
    const int a = note (60, 2.0f, 2.0f);
    const int sameStart = note (60, 2.0f, 1.0f);
    const int before = note (60, 0.0f, 3.0f);
    const int later = note (60, 3.0f, 3.0f);
    const int other = note (60, 2.5f, 1.0f, 1);
    p.getNotesAndLinks().resolveNoteOverlaps (a, {});
    EXPECT_EQ (stored (sameStart), nullptr);
    EXPECT_FLOAT_EQ (stored (before)->lengthBeats, 2.0f);
    EXPECT_FLOAT_EQ (stored (a)->lengthBeats, 1.0f);
    EXPECT_FLOAT_EQ (stored (later)->lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (stored (other)->lengthBeats, 1.0f);
}

TEST_F (NoteEditing, DeletingAHubReattachesItsSlavesToTheLowestMaster)
{
    const int m1 = note (60, 0.0f);
    const int m2 = note (48, 0.0f);
    const int hub = note (67, 1.0f);
    const int s1 = note (71, 2.0f);
    const int s2 = note (79, 3.0f);
    // Both links give the hub the same pitch: 3/2 over key 60 equals 3/1 over key 48, an octave
    // lower. The choice of master therefore cannot change what the slaves sound like.
    link (hub, m1, 3, 2);
    link (hub, m2, 3, 1);
    link (s1, hub, 5, 4);
    link (s2, hub, 2, 1);

    // Read before the deletion, because a slave's frequency follows from the links that are about
    // to go.
    const float f1 = p.getNotesAndLinks().getActualNoteFrequency (s1);
    const float f2 = p.getNotesAndLinks().getActualNoteFrequency (s2);
    p.getNotesAndLinks().deleteNoteById (hub);

    EXPECT_EQ (stored (hub), nullptr);
    for (const auto& l : p.getNotesAndLinks().getLinkStore().links())
        EXPECT_TRUE (l.slaveNoteId != hub && l.masterNoteId != hub);
    const auto settings = p.getNotesAndLinks().getRatioSearchSettings();
    for (const auto& [s, f] : { std::pair { s1, f1 }, std::pair { s2, f2 } })
    {
        // The slaves go to m1 although m2 has the lower key, so "lowest" in the test name is not
        // about pitch.
        const auto* l = linkBetween (s, m1);
        ASSERT_NE (l, nullptr) << s;
        EXPECT_EQ (linkBetween (s, m2), nullptr);
        // The new ratio is searched so that the slave keeps its old frequency over the new master,
        // rather than by multiplying the two old ratios.
        const auto expected = Sonvale::harmony::searchRatioAtFrequency (settings, p.getNotesAndLinks().getActualNoteFrequency (m1), f);
        EXPECT_EQ (l->slaveHarmonic, expected.slaveHarmonic);
        EXPECT_EQ (l->masterHarmonic, expected.masterHarmonic);
        EXPECT_EQ (l->octaveTranspose, expected.octaveTranspose);
        EXPECT_NEAR (p.getNotesAndLinks().getActualNoteFrequency (s), f, f * 1e-4);
        // The stored key is the one nearest to the sounding pitch. For s1, 3/2 x 5/4 = 1.875 is
        // 10.88 semitones above key 60, so 70.88 rounds to 71.
        EXPECT_EQ (stored (s)->midiNote, (int) std::lround (12.0f * std::log2 (f / 440.0f) + 69.0f));
    }
}

TEST_F (NoteEditing, ReDerivedSlavesAreClampedToTheLinkedKeyRange)
{
    const int m = note (30, 0.0f);
    const int hub = note (30, 1.0f);
    const int s = note (30, 2.0f);
    link (hub, m, 1, 1, -1);
    link (s, hub, 1, 1, -1); // sounds two octaves below key 30
    {
        // Direct writes to the store are made while the note lock is held; the scope releases it
        // before the deletion runs.
        auto held = p.getNotesAndLinks().lockNotes();
        p.getNotesAndLinks().getNoteStore().findNoteForEdit (s)->bounced = true;
        p.getNotesAndLinks().getNoteStore().findNoteForEdit (s)->editDetails().samplePath = "/tmp/x.wav";
    }
    p.getNotesAndLinks().deleteNoteById (hub);
    ASSERT_NE (stored (s), nullptr);
    // Two octaves below key 30 is key 6, so the stored key stops at 21, the low end of the range.
    // The link to m is still made.
    EXPECT_EQ (stored (s)->midiNote, 21);
    EXPECT_NE (linkBetween (s, m), nullptr);
}

TEST_F (NoteEditing, DeletingAOnlyMasterKeepsTheSlaveWhereItSounded)
{
    const int m = note (60, 0.0f);
    const int s = note (60, 1.0f);
    link (s, m, 5, 4);
    const float before = p.getNotesAndLinks().getActualNoteFrequency (s);
    p.getNotesAndLinks().deleteNoteById (m);
    EXPECT_TRUE (p.getNotesAndLinks().getLinkStore().links().empty());
    // Without a master left, the pitch moves into the note itself: 5/4 is 386.3 cents, so key 60
    // becomes 64 with about -13.7 cents.
    EXPECT_EQ (stored (s)->midiNote, 64);
    EXPECT_NEAR (et (64.0f + stored (s)->centsOffset / 100.0f), before, 0.01f);
}

TEST_F (NoteEditing, DeletingALoopRepeatDeletesTheSourceAndEveryRepeat)
{
    const int source = note (60, 0.0f);
    const int keep = note (62, 0.0f);
    const int loop = p.getNotesAndLinks().createNoteLoop (0.0f, 4.0f, 127.0f, 0.0f, 0);
    p.getNotesAndLinks().setLoopRepetitions (loop, 3);
    // Repetitions count the copies after the source pass: 2 sources + 2 x 3 repeats = 8. Deleting
    // one repeat below takes its source and all three copies, which leaves 4.
    ASSERT_EQ (p.getNotesAndLinks().getNotes().size(), 8u);
    int repeat = -1;
    for (const auto& n : p.getNotesAndLinks().getNotes())
        if (n.sourceNoteId == source && n.loopIteration == 2)
            repeat = n.id;
    ASSERT_GE (repeat, 0);
    p.getNotesAndLinks().deleteNoteById (repeat);
    EXPECT_EQ (stored (source), nullptr);
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 4u);
    for (const auto& n : p.getNotesAndLinks().getNotes())
        EXPECT_TRUE (n.id == keep || n.sourceNoteId == keep);
    ASSERT_NE (p.getNotesAndLinks().findLoopById (loop), nullptr);
    EXPECT_EQ (p.getNotesAndLinks().findLoopById (loop)->sourceNoteIds, (std::set<int32_t> { keep }));
}

TEST_F (NoteEditing, DeletingByTheAddressOfALoopPassDeletesTheClipNote)
{
    std::vector<int> ids;
    clip (2, 5, 0.0f, 16.0f, 4, 4.0f, { 60, 64 }, &ids);
    const int other = note (70, 0.0f);
    const int slaveOfClipNote = note (72, 0.0f);
    link (slaveOfClipNote, ids[0], 2, 1);

    Sonvale::TimelineNoteAddress address;
    address.kind = Sonvale::TimelineNoteAddress::kindClipNote;
    address.trackId = 2;
    address.clipId = 5;
    address.clipNoteId = ids[0];
    address.repeatIndex = 3;
    address.noteId = Sonvale::projectedClipNoteId (5, ids[0], 3);

    // An address must match in full: the right note id with another clip or another track deletes
    // nothing and returns false.
    auto wrong = address;
    wrong.clipId = 6;
    EXPECT_FALSE (p.getNotesAndLinks().deleteTimelineNoteByAddress (wrong));
    wrong = address;
    wrong.trackId = 3;
    EXPECT_FALSE (p.getNotesAndLinks().deleteTimelineNoteByAddress (wrong));
    Sonvale::TimelineNoteAddress missing;
    missing.noteId = 9999;
    EXPECT_FALSE (p.getNotesAndLinks().deleteTimelineNoteByAddress (missing));

    // The address names pass 3, yet the passes share one clip note, so that note goes, along with
    // the link that used it as master.
    EXPECT_TRUE (p.getNotesAndLinks().deleteTimelineNoteByAddress (address));
    const auto& c = p.tracks()[2].clips[0];
    ASSERT_EQ (c.notes.size(), 1u);
    EXPECT_EQ (c.notes[0].id, ids[1]);
    EXPECT_TRUE (p.getNotesAndLinks().getLinkStore().links().empty());
    for (const auto& n : p.getNotesAndLinks().getTimelineNotes())
        EXPECT_NE (n.sourceNoteId, ids[0]);

    Sonvale::TimelineNoteAddress free;
    free.noteId = other;
    EXPECT_TRUE (p.getNotesAndLinks().deleteTimelineNoteByAddress (free));
    EXPECT_EQ (stored (other), nullptr);
}

TEST_F (NoteEditing, ClearAllNotesKeepsClipsAndEmptiesLinks)
{
    std::vector<int> ids;
    clip (0, 1, 0.0f, 4.0f, 1, 0.0f, { 60, 67 }, &ids);
    // Links between clip notes are cleared too, although the clip notes themselves stay.
    link (ids[1], ids[0], 3, 2);
    note (50, 0.0f);
    p.getNotesAndLinks().createNoteLoop (0.0f, 4.0f, 127.0f, 0.0f, 0);
    p.getNotesAndLinks().clearAllNotes();
    EXPECT_TRUE (p.getNotesAndLinks().getNotes().empty());
    EXPECT_TRUE (p.getNotesAndLinks().getLinkStore().links().empty());
    EXPECT_TRUE (p.getNotesAndLinks().getNoteLoops().empty());
    EXPECT_EQ (p.tracks()[0].clips[0].notes.size(), 2u);
}

TEST_F (NoteEditing, EdoOperationsLeaveLinkedSlavesAndTwelveStepGridsAlone)
{
    const int a = note (60, 0.0f);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        p.getNotesAndLinks().getNoteStore().findNoteForEdit (a)->centsOffset = 20.0f;
    }
    // No grid has been set yet, so the three calls must leave both the step and the 20 cents as
    // they were.
    p.getNotesAndLinks().snapNoteToActiveGrid (a);
    p.getNotesAndLinks().setNoteToEdoStep (a, 5);
    p.getNotesAndLinks().setNoteEdoMicroCents (a, 10.0f);
    EXPECT_EQ (stored (a)->edoStep, Sonvale::edoStepUnset);
    EXPECT_EQ (stored (a)->centsOffset, 20.0f);

    p.hooks.edoSteps = 24;
    const int slave = note (60, 1.0f);
    link (slave, a, 3, 2);
    const auto generation = p.getNotesAndLinks().getNoteLinkGeneration();
    // Being a master does not block snapping, only being a slave does. Key 60 plus 20 cents is
    // -880 cents from key 69, and -880 / 50 = -17.6 rounds to step -18.
    p.getNotesAndLinks().snapNoteToActiveGrid (a);
    EXPECT_EQ (stored (a)->edoStep, -18);
    EXPECT_GT (p.getNotesAndLinks().getNoteLinkGeneration(), generation);
    p.getNotesAndLinks().setNoteToEdoStep (slave, 3);
    p.getNotesAndLinks().snapNoteToActiveGrid (slave);
    EXPECT_EQ (stored (slave)->edoStep, Sonvale::edoStepUnset);

    p.hooks.edoSteps = 31;
    p.getNotesAndLinks().setNoteEdoMicroCents (a, 100.0f);
    // The deviation is limited to half a step, beyond which a neighbouring step would be nearer:
    // 1200 / 31 / 2 = 19.35 cents, so 100 is cut to that.
    EXPECT_NEAR (stored (a)->edoMicroCents, 600.0f / 31.0f, 1e-3);
}

TEST_F (NoteEditing, DeletingANoteOfACyclicLinkSetEndsAndMakesNoCycle)
{
    // Loaded data: 1 -> 2 -> 3 -> 1, and the hub 2 also masters 4.
    const int a = note (60, 0.0f);
    const int hub = note (67, 1.0f);
    const int c = note (74, 2.0f);
    const int d = note (71, 3.0f);
    link (hub, a, 3, 2);
    link (c, hub, 3, 2);
    link (a, c, 4, 9);
    link (d, hub, 5, 4);
    p.getNotesAndLinks().deleteNoteById (hub);
    EXPECT_EQ (stored (hub), nullptr);
    EXPECT_EQ (linkBetween (c, a), nullptr); // a already hangs below c: re-attaching would close the cycle
    EXPECT_NE (linkBetween (a, c), nullptr);
    EXPECT_NE (linkBetween (d, a), nullptr);
    // Of the four links three touched the hub. The link from a to c survives and d gains one to a,
    // which makes two.
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().links().size(), 2u);
}
