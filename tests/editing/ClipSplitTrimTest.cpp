// Splitting a clip at a beat and trimming its edges, on the notes model.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "ClipEditFixture.h"
#include "model/Clip.h"

using ClipSplitTrim = editingtest::ClipEdits;
using Spans = editingtest::Spans;

// Checks splitting and trimming on whole clips in the notes model, where notes, controller events,
// links and media offsets must all change together. A test builds a clip, calls
// splitMidiClipAtBeat or trimClipEdges, then fetches the resulting clips by id and compares their
// contents. Despite its name, the split handles MIDI, audio and video clips. Looping MIDI clips
// are written out as plain notes by a split, and by a trim whose last argument is false; a trim
// with true keeps the loop and the note ids. Beats given to both calls are timeline beats, while
// notes and events are stored relative to their clip.
TEST_F (ClipSplitTrim, SplitRefusesBeatsOutsideTheClipAndUnknownIds)
{
    clipWith (5, Sonvale::Clip::kindMidi, 2.0f, 4.0f, { { 0.0f, 1.0f } });
    struct Case
    {
        const char* what;
        int track, clip;
        float beat;
    };
    // The clip covers 2..6. Both edges are refused because a split there would leave one half
    // without length.
    const Case cases[] = {
        { "at the start", 0, 5, 2.0f }, { "before the start", 0, 5, 1.0f }, { "at the end", 0, 5, 6.0f },
        { "after the end", 0, 5, 9.0f }, { "an unknown clip", 0, 6, 3.0f }, { "an unknown track", 99, 5, 3.0f },
        { "the clip on another track", 1, 5, 3.0f },
    };
    const auto depthBefore = undoDepth();
    for (const auto& c : cases)
    {
        // The 7s are markers: a refused split must set both ids to -1, so a caller never reads an
        // old value as a clip.
        int left = 7, right = 7;
        EXPECT_FALSE (p.getClipEditing().splitMidiClipAtBeat (c.track, c.clip, c.beat, &left, &right)) << c.what;
        EXPECT_EQ (left, -1) << c.what;
        EXPECT_EQ (right, -1) << c.what;
    }
    EXPECT_EQ (undoDepth(), depthBefore);
    ASSERT_NE (clipById (5), nullptr);
    EXPECT_EQ (tracks()[0].clips.size(), 1u);
}

TEST_F (ClipSplitTrim, SplitALoopingClipFlattensItsRepetitionsAndTheirLinks)
{
    // A 2-beat window played four times over 8 beats; notes at 0 and 1.
    std::vector<int> ids;
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 8.0f, { { 0.0f, 0.5f }, { 1.0f, 0.5f } }, &ids, 4, 2.0f);
    clipById (1)->ccAutomation = { { 7, 0.5f, 90 } };
    // One stored link stands for all four passes. Once the loop is written out it must become four
    // links, one for each pair of new notes.
    link (ids[1], ids[0], 3, 2); // inside the clip: holds in every pass
    // A copy in pass 2 follows a free note.
    const int freeNote = note (40, 0.0f);
    // This link belongs to the repetition in pass 2 alone, so it must still be a single link after
    // the split.
    link (Sonvale::projectedClipNoteId (1, ids[0], 2), freeNote, 2, 1);

    int left = 0, right = 0;
    ASSERT_TRUE (p.getClipEditing().splitMidiClipAtBeat (0, 1, 3.0f, &left, &right));
    const auto* l = clipById (left);
    const auto* r = clipById (right);
    ASSERT_TRUE (l && r);
    EXPECT_EQ (l->loopCount, 1);
    EXPECT_EQ (r->loopCount, 1);
    // The split at 3 falls inside pass 1, which covers 2..4. Its first note, at 2, goes left and
    // its second, at 3, becomes beat 0 of the right half.
    EXPECT_EQ (spansOf (*l), (Spans { { 0.0f, 0.5f }, { 1.0f, 0.5f }, { 2.0f, 0.5f } }));
    EXPECT_EQ (spansOf (*r), (Spans { { 0.0f, 0.5f }, { 1.0f, 0.5f }, { 2.0f, 0.5f }, { 3.0f, 0.5f }, { 4.0f, 0.5f } }));
    ASSERT_EQ (l->ccAutomation.size(), 2u); // passes 0 and 1
    ASSERT_EQ (r->ccAutomation.size(), 2u); // passes 2 and 3
    // The event at 0.5 repeats at 2.5, 4.5 and 6.5. Measured from the split, 4.5 becomes 1.5.
    EXPECT_FLOAT_EQ (r->ccAutomation[0].beat, 1.5f);

    // B follows A in each of the four passes, across the halves in pass 1.
    const std::pair<const Sonvale::Clip*, float> a[] = { { l, 0.0f }, { l, 2.0f }, { r, 1.0f }, { r, 3.0f } };
    const std::pair<const Sonvale::Clip*, float> b[] = { { l, 1.0f }, { r, 0.0f }, { r, 2.0f }, { r, 4.0f } };
    for (int k = 0; k < 4; ++k)
    {
        const auto* an = clipNoteAt (*a[k].first, a[k].second);
        const auto* bn = clipNoteAt (*b[k].first, b[k].second);
        ASSERT_TRUE (an && bn) << k;
        EXPECT_NE (linkBetween (bn->id, an->id), nullptr) << "pass " << k;
    }
    // Pass 2 starts at beat 4, so its first note is at 4 - 3 = 1 in the right half.
    EXPECT_NE (linkBetween (clipNoteAt (*r, 1.0f)->id, freeNote), nullptr);
    // Four links inside the clip and one to the free note: none is doubled, and none still names a
    // repetition of the old loop.
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 5u);
    expectSound();
}

TEST_F (ClipSplitTrim, SplitAControllerEventAtTheSplitBeatGoesRight)
{
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 8.0f, {});
    // The later event comes first in the list, so the outcome has to depend on the beats and not
    // on the order.
    clipById (1)->ccAutomation = { { 1, 4.0f, 64 }, { 1, 3.5f, 10 } };
    int left = 0, right = 0;
    ASSERT_TRUE (p.getClipEditing().splitMidiClipAtBeat (0, 1, 4.0f, &left, &right));
    ASSERT_EQ (clipById (right)->ccAutomation.size(), 1u);
    EXPECT_FLOAT_EQ (clipById (right)->ccAutomation[0].beat, 0.0f);
    EXPECT_EQ (clipById (left)->ccAutomation.size(), 1u);
}

TEST_F (ClipSplitTrim, SplitAnAudioClipAdvancesTheRightHalfsSourceOffset)
{
    // Loops a 2-beat window; splitting at 3 is one beat into pass 1: at the
    // default 120 beats per minute that is half a second of source.
    clipWith (1, Sonvale::Clip::kindAudio, 0.0f, 8.0f, {}, nullptr, 4, 2.0f);
    clipById (1)->audioOffsetSeconds = 0.25f;
    int left = 0, right = 0;
    ASSERT_TRUE (p.getClipEditing().splitMidiClipAtBeat (0, 1, 3.0f, &left, &right));
    const auto* r = clipById (right);
    const auto* l = clipById (left);
    // 0.25 + 0.5 = 0.75 seconds. The offset is found from the position within the pass, 1 beat,
    // and not from the 3 beats since the clip's start.
    EXPECT_FLOAT_EQ (r->audioOffsetSeconds, 0.75f);
    // An audio clip has no notes to write out. The right half becomes a plain clip of 5 beats,
    // while the left keeps its loop count and is only shortened to 3.
    EXPECT_EQ (r->loopCount, 1);
    EXPECT_FLOAT_EQ (r->loopLengthBeats, 0.0f);
    EXPECT_FLOAT_EQ (r->lengthBeats, 5.0f);
    EXPECT_EQ (l->loopCount, 4);
    EXPECT_FLOAT_EQ (l->lengthBeats, 3.0f);
    EXPECT_FLOAT_EQ (l->audioOffsetSeconds, 0.25f);
    expectSound();
}

TEST_F (ClipSplitTrim, SplitAVideoClipMovesLaterMarkersToTheRightHalf)
{
    clipWith (1, Sonvale::Clip::kindVideo, 0.0f, 8.0f, {});
    auto* v = clipById (1);
    v->videoInPointSec = 2.0f;
    v->videoMarkers = { { 2.0, 0.0 }, { 3.0, 2.0 }, { 4.0, 4.0 }, { 5.0, 6.0 } };
    int left = 0, right = 0;
    ASSERT_TRUE (p.getClipEditing().splitMidiClipAtBeat (0, 1, 4.0f, &left, &right));
    const auto* l = clipById (left);
    const auto* r = clipById (right);
    EXPECT_FLOAT_EQ (r->videoInPointSec, 4.0f); // 4 beats at 120 bpm after 2 s
    // The marker on the split beat stays in the left half. The last one is measured from the
    // split: 5 - 2 = 3 seconds of source and 6 - 4 = 2 beats.
    ASSERT_EQ (l->videoMarkers.size(), 3u);
    EXPECT_DOUBLE_EQ (l->videoMarkers[2].b, 4.0);
    ASSERT_EQ (r->videoMarkers.size(), 1u);
    EXPECT_DOUBLE_EQ (r->videoMarkers[0].s, 3.0);
    EXPECT_DOUBLE_EQ (r->videoMarkers[0].b, 2.0);
}

TEST_F (ClipSplitTrim, TrimClampsItsStartAndLength)
{
    struct Case
    {
        const char* what;
        float start, length;
        float expectedStart, expectedLength;
    };
    // The shortest length is 0.1 beats, so 0.05 is raised to it. A negative start moves to 0 and
    // leaves the length as asked; the part before 0 is not taken off.
    const Case cases[] = {
        { "a length of 0.05", 1.0f, 0.05f, 1.0f, 0.1f },
        { "a negative start", -2.0f, 4.0f, 0.0f, 4.0f },
        { "a length of 0.1", 0.0f, 0.1f, 0.0f, 0.1f },
    };
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 8.0f, { { 0.0f, 8.0f } });
    // A copy and not a reference, because every trim in the loop changes the clip. Each call is
    // given the same notes and events from before the first trim.
    const auto original = *clipById (1);
    const auto originalNotes = original.notes.toVector();
    for (const auto& c : cases)
    {
        ASSERT_TRUE (p.getClipEditing().trimClipEdges (0, 1, c.start, c.length, &originalNotes, &original.ccAutomation, true)) << c.what;
        EXPECT_FLOAT_EQ (clipById (1)->startBeat, c.expectedStart) << c.what;
        EXPECT_FLOAT_EQ (clipById (1)->lengthBeats, c.expectedLength) << c.what;
        expectSound();
    }
    // Null is accepted in place of the earlier notes and events; these calls are refused only
    // because the clip or the track is unknown.
    EXPECT_FALSE (p.getClipEditing().trimClipEdges (0, 9, 0.0f, 1.0f, nullptr, nullptr, true));
    EXPECT_FALSE (p.getClipEditing().trimClipEdges (42, 1, 0.0f, 1.0f, nullptr, nullptr, true));
}

TEST_F (ClipSplitTrim, TrimKeepingTheLayoutKeepsIdsAndDropsWhatIsCutAway)
{
    std::vector<int> ids;
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 4.0f, { { 0.5f, 1.5f }, { 0.0f, 1.00005f } }, &ids);
    const int freeNote = note (50, 0.0f);
    link (ids[0], freeNote, 3, 2);
    link (ids[1], freeNote, 5, 4);
    const int before = p.getNotesAndLinks().getNoteStore().peekNextNoteId();

    // The new range is 1..4. The first note, 0.5..2, keeps 1..2 and its id. The second has only
    // 0.00005 beats left, too little to keep, and its link must go with it.
    ASSERT_TRUE (p.getClipEditing().trimClipEdges (0, 1, 1.0f, 3.0f, nullptr, nullptr, true));
    const auto* c = clipById (1);
    ASSERT_EQ (c->notes.size(), 1u);
    EXPECT_EQ (c->notes[0].id, ids[0]);
    EXPECT_FLOAT_EQ (c->notes[0].startBeat, 0.0f);
    EXPECT_FLOAT_EQ (c->notes[0].lengthBeats, 1.0f);
    // Keeping the layout must not use up any new ids, or links to the surviving notes would lose
    // their ends.
    EXPECT_EQ (p.getNotesAndLinks().getNoteStore().peekNextNoteId(), before);
    EXPECT_NE (linkBetween (ids[0], freeNote), nullptr);
    EXPECT_EQ (linkBetween (ids[1], freeNote), nullptr); // its note is gone
    expectSound();
}

TEST_F (ClipSplitTrim, TrimAnAudioClipsLeftEdgeMovesItsSourceOffset)
{
    clipWith (1, Sonvale::Clip::kindAudio, 4.0f, 8.0f, {});
    ASSERT_TRUE (p.getClipEditing().trimClipEdges (0, 1, 6.0f, 6.0f, nullptr, nullptr, true));
    EXPECT_FLOAT_EQ (clipById (1)->audioOffsetSeconds, 1.0f); // 2 beats at 120 bpm
    // The left edge moves back by one beat, so half a second returns to the start of the clip: 1.0
    // - 0.5 = 0.5.
    ASSERT_TRUE (p.getClipEditing().trimClipEdges (0, 1, 5.0f, 7.0f, nullptr, nullptr, true));
    EXPECT_FLOAT_EQ (clipById (1)->audioOffsetSeconds, 0.5f);
    // Four more beats to the left would need 0.5 - 2 = -1.5 seconds. The offset stops at 0, but
    // the clip still starts at beat 1 as asked.
    ASSERT_TRUE (p.getClipEditing().trimClipEdges (0, 1, 1.0f, 11.0f, nullptr, nullptr, true));
    EXPECT_FLOAT_EQ (clipById (1)->audioOffsetSeconds, 0.0f);
    EXPECT_FLOAT_EQ (clipById (1)->startBeat, 1.0f);
}

TEST_F (ClipSplitTrim, TrimALoopingClipKeepsTheWindowWhereItWas)
{
    // Window 2..4 of a clip at 0 that loops it over 8 beats.
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 8.0f, { { 2.5f, 0.5f } }, nullptr, 4, 2.0f);
    clipById (1)->loopStartBeat = 2.0f;
    ASSERT_TRUE (p.getClipEditing().trimClipEdges (0, 1, 3.0f, 5.0f, nullptr, nullptr, true));
    const auto* c = clipById (1);
    EXPECT_EQ (c->loopCount, 4);
    // The new start at 3 cuts the window 2..4 to 3..4, which is 0..1 from the new start. The loop
    // count is left alone.
    EXPECT_FLOAT_EQ (c->loopStartBeat, 0.0f);
    EXPECT_FLOAT_EQ (c->loopLengthBeats, 1.0f);
    expectSound();
}

TEST_F (ClipSplitTrim, TrimFlatteningALoopGivesNewIdsThatKeepTheLinks)
{
    std::vector<int> ids;
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 8.0f, { { 0.0f, 0.5f }, { 1.0f, 0.5f } }, &ids, 4, 2.0f);
    link (ids[1], ids[0], 3, 2);
    // The range 2..6 covers passes 1 and 2. Their notes at 2, 3, 4 and 5 are stored at 0 to 3, and
    // the clip no longer loops.
    ASSERT_TRUE (p.getClipEditing().trimClipEdges (0, 1, 2.0f, 4.0f, nullptr, nullptr, false));
    const auto* c = clipById (1);
    EXPECT_EQ (c->loopCount, 1);
    EXPECT_EQ (spansOf (*c), (Spans { { 0.0f, 0.5f }, { 1.0f, 0.5f }, { 2.0f, 0.5f }, { 3.0f, 0.5f } }));
    // Each stored note has turned into two, so neither old id can stand for both; all four notes
    // get new ones.
    for (const auto& n : c->notes)
        EXPECT_TRUE (n.id != ids[0] && n.id != ids[1]);
    EXPECT_NE (linkBetween (c->notes[1].id, c->notes[0].id), nullptr);
    EXPECT_NE (linkBetween (c->notes[3].id, c->notes[2].id), nullptr);
    // One link for each remaining pass. The link between the old ids is replaced, not kept beside
    // them.
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 2u);
    expectSound();
}
