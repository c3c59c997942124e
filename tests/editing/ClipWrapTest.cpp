// Turning a track's stored notes into clips on the notes model: wrapping
// them into one clip (links follow the new ids), deleting them with their
// links, and cutting them at a beat into two clips that take the track's
// controller points. Every success is one undo step; refusals change nothing.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "NotesFixture.h"
#include "model/Clip.h"

#include <cmath>
#include <limits>

using ClipWrapping = editingtest::ClipWrappingOn<editingtest::NotesFixture>;
using ClipCutting = ClipWrapping;

// Track 0's note is the master of a link whose slave sits on track 1, so wrapping track 0 moves
// one end of the link into a clip. The other end keeps its stored note's id until the second wrap.
// clipId starts at -7, a value no wrap hands out here, so the 1 must have been written by the
// call.
TEST_F (ClipWrapping, WrapOfOneLinkEndCountsOneEndpointAndNoClipsMeansId1)
{
    const int a = note (60, 0.0f, 1.0f, 0);
    const int other = note (67, 0.0f, 1.0f, 1);
    link (other, a, 3, 2);
    int clipId = -7;
    ASSERT_TRUE (p.getClipEditing().wrapTrackMidiInClip (0, &clipId));
    EXPECT_EQ (clipId, 1);
    EXPECT_TRUE (log().contains ("absorbedNotes=1 linksTouchingAbsorbedBefore=1 remappedLinkEndpoints=1 totalLinksAfter=1"))
        << log();
    // This clip gets id 2 although track 1 had none before: ids are counted across tracks, and
    // track 0's clip already took 1. After it both stored notes have moved into clips, so the
    // stored list is empty.
    ASSERT_TRUE (p.getClipEditing().wrapTrackMidiInClip (1)); // no out id asked for
    EXPECT_NE (clipWithId (2), nullptr);
    EXPECT_TRUE (p.getNotesAndLinks().getNotes().empty());
    expectSound();
}

// Five links cover the ways a link can touch the deleted notes: a as slave, b as master of a clip
// note, and both ends deleted. The two that must survive join notes outside the deleted pair, one
// of them through a note in a clip on the same track.
TEST_F (ClipWrapping, DeletingATracksFreeNotesTakesTheirLinksAndLeavesClips)
{
    const int a = note (60, 0.0f, 1.0f, 0);
    const int b = note (62, 1.0f, 1.0f, 0);
    const int c = note (64, 0.0f, 1.0f, 1);
    const int d = note (65, 1.0f, 1.0f, 1);
    std::vector<int> clipNotes;
    // The clip lies on track 0 itself, so a deletion that went by track alone would take its notes
    // too.
    clip (0, 3, 4.0f, 4.0f, 1, 0.0f, { 70, 72 }, &clipNotes);
    link (a, c, 3, 2);
    link (clipNotes[0], b, 5, 4);
    link (b, a, 9, 8);
    const int kept = link (d, c, 5, 4);
    const int keptClip = link (clipNotes[1], d, 6, 5);
    const auto steps = undoSteps();

    ASSERT_TRUE (p.getClipEditing().deleteTrackFreeformMidi (0));
    EXPECT_EQ (undoSteps(), steps + 1);
    EXPECT_EQ (stored (a), nullptr);
    EXPECT_EQ (stored (b), nullptr);
    EXPECT_NE (stored (c), nullptr);
    ASSERT_EQ (p.getNotesAndLinks().getLinkStore().links().size(), 2u);
    EXPECT_NE (p.getNotesAndLinks().getLinkStore().findLinkById (kept), nullptr);
    EXPECT_NE (p.getNotesAndLinks().getLinkStore().findLinkById (keptClip), nullptr);
    ASSERT_NE (clipWithId (3), nullptr);
    EXPECT_EQ (clipWithId (3)->notes.size(), 2u);
    EXPECT_TRUE (log().contains ("[FREEFORM DELETE] track=0 removedNotes=2")) << log();
    expectSound();

    // An empty deletion is a refusal, not a success with nothing removed: it returns false and
    // leaves the undo count at the one step of the first call.
    EXPECT_FALSE (p.getClipEditing().deleteTrackFreeformMidi (0)); // only clip notes are left
    EXPECT_EQ (undoSteps(), steps + 1);
}

TEST_F (ClipWrapping, RefusalsChangeNothingAndTakeNoUndoStep)
{
    note (60, 0.0f, 2.0f, 0);
    note (62, 3.0f, 2.0f, 0);
    clip (1, 4, 0.0f, 4.0f, 1, 0.0f, { 60 }); // track 1 has a clip but no stored note
    const auto notesBefore = p.getNotesAndLinks().getNotes().size();
    // The next id is compared at the end, so a refused call may not draw note ids before it finds
    // out that it can't go on.
    const auto next = p.getNotesAndLinks().getNoteStore().peekNextNoteId();
    const auto steps = undoSteps();
    // Ordered comparisons with NaN are false, so a bounds check written as "cut <= start or cut >=
    // end" would let it through. Its row below demands a refusal.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    // The out id starts at 5 so that the -1 shows the refusal writes it; a caller never keeps a
    // stale id that looks like a clip.
    int id = 5;
    EXPECT_FALSE (p.getClipEditing().wrapTrackMidiInClip (99, &id));
    EXPECT_EQ (id, -1);
    EXPECT_FALSE (p.getClipEditing().wrapTrackMidiInClip (1, &id));
    EXPECT_FALSE (p.getClipEditing().deleteTrackFreeformMidi (99));
    EXPECT_FALSE (p.getClipEditing().deleteTrackFreeformMidi (1));

    // Track 0's notes cover beats 0 to 5, and a cut must lie strictly between the first start and
    // the last end, or one clip would be empty. Those bounds come from the notes in the range:
    // from 2.5 on, just the note at 3 to 5 counts, so a cut at beat 1 is refused though it falls
    // inside the other note.
    const struct
    {
        int track;
        float cut, from, to;
    } cuts[] = {
        { 99, 2.5f, -100.0f, 100.0f }, // no such track
        { 1, 2.5f, -100.0f, 100.0f },  // no stored notes
        { 0, 2.5f, 2.0f, 2.0f },       // empty range
        { 0, 2.5f, 4.0f, 1.0f },       // inverted range
        { 0, 2.5f, 6.0f, 9.0f },       // no note in the range
        { 0, -1.0f, -100.0f, 100.0f }, // before the first note
        { 0, 0.0f, -100.0f, 100.0f },  // at the first start
        { 0, 5.0f, -100.0f, 100.0f },  // at the last end
        { 0, 7.0f, -100.0f, 100.0f },  // after the last end
        { 0, nan, -100.0f, 100.0f },
        { 0, 1.0f, 2.5f, 100.0f },     // inside the notes, but not those in the range
    };
    for (const auto& c : cuts)
    {
        int left = 5, right = 6;
        EXPECT_FALSE (p.getClipEditing().cutTrackMidiToClips (c.track, c.cut, c.from, c.to, &left, &right)) << c.track << " " << c.cut;
        EXPECT_EQ (left, -1);
        EXPECT_EQ (right, -1);
    }
    // The overload without a range must refuse in the same way; beat 9 is past the last end at 5.
    int left = 5, right = 6;
    EXPECT_FALSE (p.getClipEditing().cutTrackMidiToClips (0, 9.0f, &left, &right));
    EXPECT_EQ (left, -1);
    EXPECT_EQ (right, -1);

    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), notesBefore);
    EXPECT_EQ (clipCount(), 1u);
    EXPECT_EQ (p.getNotesAndLinks().getNoteStore().peekNextNoteId(), next);
    EXPECT_EQ (undoSteps(), steps);
}

namespace
{
// One expected note of a resulting clip. A note that crosses the cut appears twice, once in each
// clip, and just its left piece has keepsId set.
struct PieceWant
{
    int fromNote; // index of the stored note it comes from; its id when keepsId
    bool keepsId;
    float start, length; // relative to its clip
};
} // namespace

// The clips meet at the cut, not at the nearest notes. In the first case the left note ends at 2,
// yet the left clip runs to 2.5, and the right note at beat 3 lands at 0.5 in its clip. In the
// last case the right clip runs from 2 to the latest end at 4.5, which gives 2.5 beats.
TEST_F (ClipCutting, CutsTheNotesAtTheBeatIntoTwoNamedClips)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<float, float>> notes; // start, length
        float cut;
        float leftStart, leftLength, rightLength;
        std::vector<PieceWant> left, right;
        // One new id for each note that crosses the cut; notes lying wholly on one side, or
        // touching the cut with an edge, need none.
        int newIds;
    } cases[] = {
        { "two notes, cut between them", { { 0.0f, 2.0f }, { 3.0f, 2.0f } }, 2.5f, 0.0f, 2.5f, 2.5f,
          { { 0, true, 0.0f, 2.0f } }, { { 1, true, 0.5f, 2.0f } }, 0 },
        { "a note across the cut", { { 1.0f, 3.0f } }, 2.0f, 1.0f, 1.0f, 2.0f,
          { { 0, true, 0.0f, 1.0f } }, { { 0, false, 0.0f, 2.0f } }, 1 },
        { "ending at and starting at the cut", { { 0.0f, 2.0f }, { 2.0f, 1.0f } }, 2.0f, 0.0f, 2.0f, 1.0f,
          { { 0, true, 0.0f, 2.0f } }, { { 1, true, 0.0f, 1.0f } }, 0 },
        { "two notes across, one after", { { 0.0f, 4.0f }, { 1.0f, 2.0f }, { 3.5f, 1.0f } }, 2.0f, 0.0f, 2.0f, 2.5f,
          { { 0, true, 0.0f, 2.0f }, { 1, true, 1.0f, 1.0f } },
          { { 0, false, 0.0f, 2.0f }, { 1, false, 0.0f, 1.0f }, { 2, true, 1.5f, 1.0f } }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own project, because the checks below count from nothing: clip ids 1
        // and 2, and a single undo step.
        const auto fresh = std::make_unique<zibrotest::NotesAndLinksRig>();
        auto& q = *fresh;
        std::vector<int> ids;
        for (const auto& [start, length] : c.notes)
            ids.push_back (zibrotest::addStoredNote (q, 60, start, length, 2).id);
        // A long note on another track spans every cut used here, and must be the one stored note
        // left afterwards.
        const int elsewhere = zibrotest::addStoredNote (q, 61, 0.0f, 9.0f, 3).id;
        const int next = q.getNotesAndLinks().getNoteStore().peekNextNoteId();

        int leftId = -5, rightId = -5;
        ASSERT_TRUE (q.getClipEditing().cutTrackMidiToClips (2, c.cut, &leftId, &rightId));
        EXPECT_EQ (leftId, 1);
        EXPECT_EQ (rightId, 2);
        EXPECT_EQ (q.getNotesAndLinks().getNoteStore().peekNextNoteId(), next + c.newIds);
        EXPECT_EQ (q.undoSteps(), 1);
        const auto notes = q.getNotesAndLinks().getNotes();
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_EQ (notes[0].id, elsewhere);

        const auto& clips = q.tracks()[2].clips;
        ASSERT_EQ (clips.size(), 2u);
        const auto& l = clips[0];
        const auto& r = clips[1];
        EXPECT_EQ (l.id, 1);
        EXPECT_EQ (r.id, 2);
        EXPECT_EQ (l.name, juce::String ("Clip 1"));
        EXPECT_EQ (r.name, juce::String ("Clip 2"));
        EXPECT_FLOAT_EQ (l.startBeat, c.leftStart);
        EXPECT_FLOAT_EQ (l.lengthBeats, c.leftLength);
        EXPECT_FLOAT_EQ (r.startBeat, c.cut);
        EXPECT_FLOAT_EQ (r.lengthBeats, c.rightLength);

        // Mirrors the order in which new ids are handed out: right pieces in note order, from the
        // first unused id. In the last case note 0's right piece gets next and note 1's gets next
        // + 1.
        int newId = next;
        for (const auto& [into, want] : { std::pair { &l, &c.left }, std::pair { &r, &c.right } })
        {
            ASSERT_EQ (into->notes.size(), want->size());
            for (std::size_t i = 0; i < want->size(); ++i)
            {
                const auto& w = (*want)[i];
                // The increment runs just when the piece does not keep its id, so kept notes leave
                // the expected sequence where it is.
                EXPECT_EQ (into->notes[i].id, w.keepsId ? ids[(std::size_t) w.fromNote] : newId++);
                EXPECT_FLOAT_EQ (into->notes[i].startBeat, w.start);
                EXPECT_FLOAT_EQ (into->notes[i].lengthBeats, w.length);
            }
        }
        EXPECT_PROJECT_SOUND (q.getNotesAndLinks().getNotes(), q.tracks(), q.getNotesAndLinks().getLinks());
    }
}

// The range 1.5 to 5 chooses the notes but does not trim them. The note at 2 to 4 is inside and is
// split at 3, while the one at 4.5 to 6 overlaps the end and goes in whole, so the right clip
// reaches beat 6.
TEST_F (ClipCutting, ARangeTakesOnlyTheNotesOverlappingItButThoseWhole)
{
    const int before = note (60, 0.0f, 1.0f, 0);
    const int taken = note (62, 2.0f, 2.0f, 0);
    const int partly = note (64, 4.5f, 1.5f, 0); // overlaps the range's end
    {
        // The loop tags are written straight into the stored note while the note lock is held; the
        // inner block lets go of it before more notes are added.
        auto held = p.getNotesAndLinks().lockNotes();
        auto* n = p.getNotesAndLinks().findNoteForEdit (partly);
        n->loopId = 3;
        n->loopIteration = 1;
        n->sourceNoteId = taken;
    }
    const int after = note (65, 10.0f, 1.0f, 0);
    // It lies within the range and ends right at the cut, but on track 1, so it shows that the
    // range is applied to the named track alone.
    const int otherTrack = note (66, 2.0f, 1.0f, 1);
    const int master = note (55, 0.0f, 8.0f, 1);
    link (taken, master, 3, 2);
    // Taken before the cut and compared after it, when the same id names a clip note instead of a
    // stored one.
    const float hz = p.getNotesAndLinks().getActualNoteFrequency (taken);

    int leftId = -1, rightId = -1;
    ASSERT_TRUE (p.getClipEditing().cutTrackMidiToClips (0, 3.0f, 1.5f, 5.0f, &leftId, &rightId));
    for (const int id : { before, after, otherTrack })
        EXPECT_NE (stored (id), nullptr) << id;
    EXPECT_EQ (stored (taken), nullptr);
    EXPECT_EQ (stored (partly), nullptr);
    const auto* r = clipWithId (rightId);
    ASSERT_NE (r, nullptr);
    EXPECT_FLOAT_EQ (r->startBeat, 3.0f);
    EXPECT_FLOAT_EQ (r->lengthBeats, 3.0f); // to the end of the partly overlapping note
    ASSERT_EQ (r->notes.size(), 2u);
    EXPECT_EQ (r->notes[1].id, partly);
    EXPECT_EQ (r->notes[1].loopId, -1); // a clip note belongs to no note loop
    EXPECT_EQ (r->notes[1].loopIteration, 0);
    EXPECT_EQ (r->notes[1].sourceNoteId, -1);
    // Links are left as they are: the left piece keeps the id and its pitch.
    EXPECT_TRUE (p.getNotesAndLinks().getLinkStore().hasLinkBetween (taken, master));
    EXPECT_FLOAT_EQ (p.getNotesAndLinks().getActualNoteFrequency (taken), hz);
    expectSound();
}

