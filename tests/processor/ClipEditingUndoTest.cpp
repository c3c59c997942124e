// Clip edits with the undo history around them: a merge, a dissolve, a
// split, a wrap and a cut each come back on undo (the clips, the notes and
// links they replaced, the controller points they moved); a cut's redo takes
// it again.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "EditingFixture.h"
#include "model/Clip.h"

using ClipMerge = editingtest::ClipEditsOn<editingtest::EditingFixture>;
using ClipSplitTrim = ClipMerge;
using ClipWrapping = editingtest::ClipWrappingOn<editingtest::EditingFixture>;
using ClipCutting = ClipWrapping;
using Spans = editingtest::Spans;
using editingtest::storedOnTrack;

// Merges two MIDI clips with a gap between them, and a link from one to the other. The merged clip
// must keep the notes at their places in the song, so positions counted from the start of the old
// clips are counted again from the start of the new one.
TEST_F (ClipMerge, ConsolidateMergesClipsIntoOneThatSpansThem)
{
    std::vector<int> first, second;
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 4.0f, { { 0.0f, 1.0f }, { 2.0f, 1.0f } }, &first);
    clipWith (2, Sonvale::Clip::kindMidi, 8.0f, 2.0f, { { 0.5f, 1.0f } }, &second);
    clipWith (3, Sonvale::Clip::kindAudio, 0.0f, 4.0f, {});
    // The point's beat counts from the start of its clip: beat 1 in a clip that starts at 8 is
    // beat 9 of the song.
    clipById (2)->ccAutomation = { { 1, 1.0f, 33 } };
    link (second[0], first[1], 3, 2);
    // The next free note id marks the line between old and new: a note with this id or a higher
    // one was made by the edit.
    const int before = p.getNotesAndLinks().getNoteStore().peekNextNoteId();

    int merged = 0;
    // The ids are given out of time order and include the audio clip. The result must still follow
    // the order in time, and the audio clip must be passed over.
    ASSERT_TRUE (p.getClipEditing().consolidateMidiClips (0, { 2, 1, 3 }, &merged));
    // Ids 1 to 3 are taken, the audio clip's included, so the new clip gets 4.
    EXPECT_EQ (merged, 4);
    EXPECT_EQ (clipById (1), nullptr);
    EXPECT_EQ (clipById (2), nullptr);
    ASSERT_NE (clipById (3), nullptr) << "the audio clip stays";
    const auto* c = clipById (merged);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (p.getTrackSettings().getTracks()[0].clips.back().id, merged);
    EXPECT_FLOAT_EQ (c->startBeat, 0.0f);
    // The span runs from the start of the first clip, 0, to the end of the second, 8 + 2 = 10,
    // with the gap from 4 to 8 included.
    EXPECT_FLOAT_EQ (c->lengthBeats, 10.0f);
    // The name comes from the earlier clip, although clip 2 stands first in the list of ids.
    EXPECT_EQ (c->name, juce::String ("clip 1"));
    EXPECT_EQ (c->loopCount, 1);
    // The second clip's note began at 0.5 within a clip at 8, which makes 8.5 in the merged clip
    // that starts at 0.
    EXPECT_EQ (spansOf (*c), (Spans { { 0.0f, 1.0f }, { 2.0f, 1.0f }, { 8.5f, 1.0f } }));
    for (const auto& n : c->notes)
        EXPECT_GE (n.id, before);
    ASSERT_EQ (c->ccAutomation.size(), 1u);
    EXPECT_FLOAT_EQ (c->ccAutomation[0].beat, 9.0f);
    // The link has moved to the new ids: the old second[0] is now the third note and first[1] the
    // second. The count of one below shows that the old link did not stay beside it.
    EXPECT_NE (linkBetween (c->notes[2].id, c->notes[1].id), nullptr);
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);
    expectSound();

    p.getUndoSteps().undo();
    EXPECT_NE (clipById (1), nullptr);
    // Looking the link up by the original ids shows that undo restores the old notes themselves
    // and not copies under fresh ids.
    EXPECT_NE (linkBetween (second[0], first[1]), nullptr);
    expectSound();
}

// Turns a clip's note into a stored note of the track. Its start changes from a beat within the
// clip to a beat of the song, 4 + 1 = 5, and it gets the next free id.
TEST_F (ClipMerge, DissolveTurnsClipNotesIntoStoredNotes)
{
    std::vector<int> ids;
    clipWith (1, Sonvale::Clip::kindMidi, 4.0f, 4.0f, { { 1.0f, 0.5f } }, &ids);
    const int before = p.getNotesAndLinks().getNoteStore().peekNextNoteId();
    ASSERT_TRUE (p.getClipEditing().dissolveTrackMidiClips (0, { 1 }));
    EXPECT_EQ (clipById (1), nullptr);
    const auto notes = storedOnTrack (p, 0);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0]->id, before);
    EXPECT_FLOAT_EQ (notes[0]->startBeat, 5.0f);
    EXPECT_FLOAT_EQ (notes[0]->lengthBeats, 0.5f);
    EXPECT_EQ (notes[0]->fromClipId, -1);
    EXPECT_EQ (notes[0]->sourceNoteId, -1);
    // Compares addresses, not values: the lookup by id must lead to the stored note itself, which
    // fails if the index was not updated after the note was added.
    EXPECT_EQ (p.getNotesAndLinks().findNoteById (before), notes[0]);
    EXPECT_EQ (p.getNotesAndLinks().getNoteStore().peekNextNoteId(), before + 1);
    expectSound();

    p.getUndoSteps().undo();
    EXPECT_NE (clipById (1), nullptr);
    EXPECT_TRUE (storedOnTrack (p, 0).empty());
}

// Splits a clip through the middle of a note that has links in both directions. That note becomes
// two, and each half needs its own copy of both links to keep its pitch relations.
TEST_F (ClipSplitTrim, SplitAPlainClipWritesNewNotesAndCarriesTheirLinks)
{
    std::vector<int> ids;
    // The second note runs from 3 to 5, so the cut at 4 goes through it. The first one ends at 1.5
    // and stays whole on the left.
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 8.0f, { { 1.0f, 0.5f }, { 3.0f, 2.0f } }, &ids);
    const int freeMaster = note (48, 0.0f);
    const int freeSlave = note (67, 3.0f);
    link (ids[1], freeMaster, 3, 2); // the straddling note follows a free note
    link (freeSlave, ids[1], 5, 4);  // and a free note follows it
    const int before = p.getNotesAndLinks().getNoteStore().peekNextNoteId();

    int left = 0, right = 0;
    ASSERT_TRUE (p.getClipEditing().splitMidiClipAtBeat (0, 1, 4.0f, &left, &right));
    EXPECT_EQ (left, 2);
    EXPECT_EQ (right, 3);
    EXPECT_EQ (clipById (1), nullptr);
    const auto& clips = p.getTrackSettings().getTracks()[0].clips;
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_EQ (clips[0].id, left);
    EXPECT_EQ (clips[1].id, right);
    EXPECT_FLOAT_EQ (clips[0].lengthBeats, 4.0f);
    EXPECT_FLOAT_EQ (clips[1].startBeat, 4.0f);
    EXPECT_FLOAT_EQ (clips[1].lengthBeats, 4.0f);
    EXPECT_EQ (clips[1].name, juce::String ("clip 1"));
    // The left half of the cut note keeps its start at 3 and ends at the cut, which leaves a
    // length of 1. The right half starts at 0 in its own clip and has the other 1.
    EXPECT_EQ (spansOf (clips[0]), (Spans { { 1.0f, 0.5f }, { 3.0f, 1.0f } }));
    EXPECT_EQ (spansOf (clips[1]), (Spans { { 0.0f, 1.0f } }));
    // Three ids are used: one for the whole note and one for each half of the cut note.
    EXPECT_EQ (p.getNotesAndLinks().getNoteStore().peekNextNoteId(), before + 3);
    for (const auto* c : { &clips[0], &clips[1] })
        for (const auto& n : c->notes)
            EXPECT_GE (n.id, before);

    // These are the two halves of the cut note: the last note on the left and the first on the
    // right.
    const int leftSegment = clips[0].notes[1].id, rightSegment = clips[1].notes[0].id;
    EXPECT_NE (linkBetween (leftSegment, freeMaster), nullptr);
    EXPECT_NE (linkBetween (rightSegment, freeMaster), nullptr);
    EXPECT_NE (linkBetween (freeSlave, leftSegment), nullptr);
    EXPECT_NE (linkBetween (freeSlave, rightSegment), nullptr);
    // Two links on the cut note, copied for both halves, make four. A higher count would mean that
    // links to the old id were left behind.
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 4u);
    expectSound();

    p.getUndoSteps().undo();
    ASSERT_NE (clipById (1), nullptr);
    EXPECT_EQ (p.getTrackSettings().getTracks()[0].clips.size(), 1u);
    EXPECT_NE (linkBetween (ids[1], freeMaster), nullptr);
    expectSound();
}

// Wraps two loose notes into a clip and follows three links with both ends, one end and no end
// among them. The links keep their ids and harmonics, and just the ends that pointed at a wrapped
// note are rewritten.
TEST_F (ClipWrapping, WrapsTheTracksNotesIntoOneClipUnderNewIdsAndLinksFollow)
{
    const int a = note (60, 2.0f, 1.0f, 0);
    const int b = note (64, 5.0f, 2.0f, 0);
    const int other = note (67, 0.0f, 1.0f, 1);
    const int third = note (71, 1.0f, 1.0f, 1);
    const int inside = link (b, a, 5, 4);      // between two wrapped notes
    const int across = link (a, other, 3, 2);  // to another track's note
    const int elsewhere = link (third, other, 7, 4);
    // The largest clip id anywhere, whatever its kind, sets the next one.
    clip (2, 7, 0.0f, 4.0f, 1, 0.0f, { 50 });
    // This is the highest clip id in the project, so the wrapped clip must get 10, although it
    // goes on a different track.
    auto& video = clip (3, 9, 0.0f, 4.0f, 1, 0.0f, {});
    {
        // The clip already belongs to the project, so its kind is changed under the notes lock.
        // The inner braces release the lock before the edit runs.
        auto held = p.getNotesAndLinks().lockNotes();
        video.kind = 2;
    }
    // The pitches are read before the wrap, while the old ids still exist, to be compared with
    // those of the new ids afterwards.
    const float hzA = p.getNotesAndLinks().getActualNoteFrequency (a), hzB = p.getNotesAndLinks().getActualNoteFrequency (b);
    const int next = p.getNotesAndLinks().getNoteStore().peekNextNoteId();
    const auto steps = undoSteps();

    // 42 is neither of the expected results, so the checks show that the call writes the id
    // itself: 10 on success here and -1 when it refuses below.
    int clipId = 42;
    ASSERT_TRUE (p.getClipEditing().wrapTrackMidiInClip (0, &clipId));
    EXPECT_EQ (clipId, 10);
    EXPECT_EQ (undoSteps(), steps + 1);
    const auto* c = clipWithId (10);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->trackId, 0);
    EXPECT_EQ (c->name, juce::String ("Clip"));
    EXPECT_EQ (c->kind, Sonvale::Clip::kindMidi);
    EXPECT_EQ (c->loopCount, 1);
    // The notes run from 2 to 3 and from 5 to 7, so the clip starts at 2 and is 5 beats long.
    // Within it they start at 0 and 3.
    EXPECT_FLOAT_EQ (c->startBeat, 2.0f);
    EXPECT_FLOAT_EQ (c->lengthBeats, 5.0f);
    ASSERT_EQ (c->notes.size(), 2u);
    EXPECT_EQ (c->notes[0].id, next);
    EXPECT_FLOAT_EQ (c->notes[0].startBeat, 0.0f);
    EXPECT_FLOAT_EQ (c->notes[0].lengthBeats, 1.0f);
    EXPECT_EQ (c->notes[1].id, next + 1);
    EXPECT_FLOAT_EQ (c->notes[1].startBeat, 3.0f);
    EXPECT_FLOAT_EQ (c->notes[1].lengthBeats, 2.0f);
    EXPECT_EQ (p.getTrackSettings().getTracks()[0].clips.back().id, 10); // appended at the end

    EXPECT_EQ (p.getNotesAndLinks().getNoteStore().peekNextNoteId(), next + 2);
    EXPECT_EQ (stored (a), nullptr);
    EXPECT_EQ (stored (b), nullptr);
    EXPECT_NE (stored (other), nullptr);

    // Looked up by its old link id, this link must now have both ends on the new notes. The next
    // one changes its slave end alone, and the last one, between notes of track 1, stays as it
    // was.
    const auto* l = p.getNotesAndLinks().getLinkStore().findLinkById (inside);
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->slaveNoteId, next + 1);
    EXPECT_EQ (l->masterNoteId, next);
    EXPECT_EQ (l->slaveHarmonic, 5);
    EXPECT_EQ (l->masterHarmonic, 4);
    l = p.getNotesAndLinks().getLinkStore().findLinkById (across);
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->slaveNoteId, next);
    EXPECT_EQ (l->masterNoteId, other);
    EXPECT_EQ (l->slaveHarmonic, 3);
    l = p.getNotesAndLinks().getLinkStore().findLinkById (elsewhere);
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->slaveNoteId, third);
    EXPECT_TRUE (p.getNotesAndLinks().getLinkStore().hasLinkBetween (next + 1, next)); // the indexes follow

    // The same notes sound at the same pitches under their new ids.
    EXPECT_FLOAT_EQ (p.getNotesAndLinks().getActualNoteFrequency (next), hzA);
    EXPECT_FLOAT_EQ (p.getNotesAndLinks().getActualNoteFrequency (next + 1), hzB);
    // One end of the link across tracks, two of the link inside.
    EXPECT_TRUE (log().contains ("[MIDI CLIP WRAP] track=0 clipId=10 absorbedNotes=2 linksTouchingAbsorbedBefore=2 "
                                 "remappedLinkEndpoints=3 totalLinksAfter=3"))
        << log();
    expectSound();

    // Nothing left to wrap: refused without an undo step.
    clipId = 42;
    // The track's loose notes are now in the clip, so there is none left to wrap.
    EXPECT_FALSE (p.getClipEditing().wrapTrackMidiInClip (0, &clipId));
    EXPECT_EQ (clipId, -1);
    EXPECT_EQ (undoSteps(), steps + 1);

    p.getUndoSteps().undo();
    EXPECT_NE (stored (a), nullptr);
    EXPECT_NE (stored (b), nullptr);
    EXPECT_EQ (clipWithId (10), nullptr);
    EXPECT_EQ (p.getNotesAndLinks().getLinkStore().findLinkById (inside)->slaveNoteId, b);
    expectSound();
}

// Cuts a track into two clips with controller points at the edges, to pin down where they go. A
// clip takes the points from its start up to but not including its end, counted from its own
// start, and points beyond stay in the lane.
TEST_F (ClipCutting, ControllerPointsInsideTheClipsMoveIntoThemAndUndoPutsThemBack)
{
    // The notes run from 0 to 2 and from 3 to 5, so the cut at 2.5 falls in the gap and splits
    // neither. The left clip covers 0 to 2.5 and the right one 2.5 to 5.
    const int first = note (60, 0.0f, 2.0f, 0);
    const int second = note (62, 3.0f, 2.0f, 0);
    lane (0, 1).setPoint (0.0f, 0.5f); // the lane's first point, at the left clip's start
    lane (0, 1).setPoint (1.0f, 1.0f);
    lane (0, 1).setPoint (2.5f, 0.25f); // at the cut
    lane (0, 1).setPoint (5.0f, 0.1f);  // at the right clip's end
    lane (0, 1).setPoint (6.0f, 0.7f);
    // Setting the first point of a new lane past beat 0 also creates one at beat 0, so this lane
    // holds two points, one for each clip.
    lane (0, 7).setPoint (3.5f, 0.0f);
    lane (1, 1).setPoint (1.0f, 0.9f); // another track's lane
    const auto steps = undoSteps();

    int leftId = -1, rightId = -1;
    ASSERT_TRUE (p.getClipEditing().cutTrackMidiToClips (0, 2.5f, &leftId, &rightId));
    const auto* l = clipWithId (leftId);
    const auto* r = clipWithId (rightId);
    ASSERT_NE (l, nullptr);
    ASSERT_NE (r, nullptr);
    // Lanes in order, points in order; the new CC 7 lane's first point sits
    // at beat 0 with the controller's default 1.0.
    ASSERT_EQ (l->ccAutomation.size(), 3u);
    EXPECT_EQ (l->ccAutomation[0].cc, 1);
    EXPECT_FLOAT_EQ (l->ccAutomation[0].beat, 0.0f);
    // Lane values from 0 to 1 become controller values from 0 to 127: 0.5 gives 63.5, which is
    // rounded to 64.
    EXPECT_EQ (l->ccAutomation[0].value, 64); // 63.5, half to even
    EXPECT_FLOAT_EQ (l->ccAutomation[1].beat, 1.0f);
    EXPECT_EQ (l->ccAutomation[1].value, 127);
    EXPECT_EQ (l->ccAutomation[2].cc, 7);
    EXPECT_FLOAT_EQ (l->ccAutomation[2].beat, 0.0f);
    EXPECT_EQ (l->ccAutomation[2].value, 127);
    ASSERT_EQ (r->ccAutomation.size(), 2u);
    EXPECT_EQ (r->ccAutomation[0].cc, 1);
    // The point at the cut, beat 2.5, belongs to the right clip and becomes its beat 0. Its value
    // is 0.25 * 127 = 31.75, rounded to 32.
    EXPECT_FLOAT_EQ (r->ccAutomation[0].beat, 0.0f);
    EXPECT_EQ (r->ccAutomation[0].value, 32);
    EXPECT_EQ (r->ccAutomation[1].cc, 7);
    // Beat 3.5 of the song is 1.0 after the right clip's start at 2.5.
    EXPECT_FLOAT_EQ (r->ccAutomation[1].beat, 1.0f);
    EXPECT_EQ (r->ccAutomation[1].value, 0);

    const auto rest = points (0, 1);
    ASSERT_EQ (rest.size(), 2u);
    // The point at 5 lies exactly on the right clip's end, so it stays in the lane with the one at
    // 6.
    EXPECT_FLOAT_EQ (rest[0].beat, 5.0f);
    EXPECT_FLOAT_EQ (rest[1].beat, 6.0f);
    EXPECT_TRUE (points (0, 7).empty());
    // Two, although one was set: the lane also got its starting point at beat 0.
    EXPECT_EQ (points (1, 1).size(), 2u); // the other track keeps its own
    EXPECT_EQ (undoSteps(), steps + 1);
    expectSound();

    p.getUndoSteps().undo();
    EXPECT_EQ (clipWithId (leftId), nullptr);
    EXPECT_NE (stored (first), nullptr);
    EXPECT_NE (stored (second), nullptr);
    EXPECT_EQ (points (0, 1).size(), 5u);
    // The point at beat 0 that came with the lane returns along with the one set at 3.5.
    EXPECT_EQ (points (0, 7).size(), 2u);
    expectSound();

    p.getUndoSteps().redo();
    // Redo brings the clip back under the same id, so leftId from the first cut still finds it.
    ASSERT_NE (clipWithId (leftId), nullptr);
    EXPECT_EQ (clipWithId (leftId)->ccAutomation.size(), 3u);
    EXPECT_EQ (points (0, 1).size(), 2u);
    EXPECT_EQ (stored (first), nullptr);
}
