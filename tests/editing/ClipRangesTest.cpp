// The pure range arithmetic of clips and the link remap rules, on values.

#include "editing/ClipLinkRemap.h"
#include "editing/ClipRanges.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <utility>
#include <vector>

namespace ed = Sonvale::editing;

namespace
{
// Checks the range arithmetic and the link rules on plain values, without a project, an undo
// history or a lock. The first half cuts clip notes, controller events, loop windows and video
// markers to a stretch of the timeline. The second half follows links through such a cut: a
// ReplacedClipNotes table records which new note stands for which clip note, pass and segment, the
// planning functions turn old links into new ones from it, and applyClipLinkRemap writes the
// outcome to a store. The small builders here fill in only the fields a case needs.
Sonvale::ClipNote clipNote (int id, float start, float length, int key = 60)
{
    Sonvale::ClipNote n;
    n.id = id;
    n.startBeat = start;
    n.lengthBeats = length;
    n.midiNote = key;
    return n;
}

// Builds a clip without notes; the range functions get the note list as a separate argument. The
// default count of 1 with no loop length is a clip that plays once.
Sonvale::Clip midiClip (int id, float start, float length, int loopCount = 1, float loopLength = 0.0f)
{
    Sonvale::Clip c;
    c.id = id;
    c.startBeat = start;
    c.lengthBeats = length;
    c.loopCount = loopCount;
    c.loopLengthBeats = loopLength;
    return c;
}

// Reduces notes to (start, length) pairs, compared exactly. That works because the cases use
// values such as 0.5 that a float holds without rounding.
std::vector<std::pair<float, float>> spans (const Sonvale::Clip& c)
{
    std::vector<std::pair<float, float>> out;
    for (const auto& n : c.notes)
        out.emplace_back (n.startBeat, n.lengthBeats);
    return out;
}

Sonvale::HarmonicLink link (int slave, int master, int slaveH = 3, int masterH = 2)
{
    // Starting from a blank link leaves the fields not set here, such as the octave shift, at
    // their neutral values.
    auto l = Sonvale::harmony::blankLink();
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = slaveH;
    l.masterHarmonic = masterH;
    return l;
}

// Lists (slave, master) in the order the links were made, so the comparisons check the order as
// well as the pairs.
std::vector<std::pair<int, int>> ends (const std::vector<Sonvale::HarmonicLink>& links)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& l : links)
        out.emplace_back (l.slaveNoteId, l.masterNoteId);
    return out;
}
} // namespace

TEST (ClipRanges, NotesInATimelineRangeFollowThePassesAndTheEventMode)
{
    using Spans = std::vector<std::pair<float, float>>;
    struct Case
    {
        const char* what;
        Sonvale::Clip clip;
        std::vector<Sonvale::ClipNote> notes;
        float from, to;
        Spans expected; // relative to the destination start (= from)
    };
    // The note in these cases covers 1..3 and the window 2..4. Passes start at 0, 4 and 6. With
    // overlap, the part inside the window, 2..3, is replayed at 4 and 6 with length 1; with starts
    // only, the note sounds in pass 0 alone because it starts before the window.
    auto overlapping = [] (Sonvale::Clip::LoopEventMode mode) {
        auto c = midiClip (9, 0.0f, 8.0f, 4, 2.0f);
        c.loopStartBeat = 2.0f; // pass 0 plays 0..4, later passes replay 2..4
        c.loopEventMode = mode;
        return c;
    };
    // A note is cut at both ends of the range and then measured from the range's start. The note
    // at 3..5 gives 3..4 on the left of beat 4, and 4..5 on the right, which is stored as start 0,
    // length 1. Whatever has no length left makes no note.
    const std::vector<Case> cases = {
        { "the left half of a plain clip", midiClip (9, 0.0f, 8.0f), { clipNote (1, 3.0f, 2.0f) }, 0.0f, 4.0f, { { 3.0f, 1.0f } } },
        { "the right half of a plain clip", midiClip (9, 0.0f, 8.0f), { clipNote (1, 3.0f, 2.0f) }, 4.0f, 8.0f, { { 0.0f, 1.0f } } },
        { "a clip at beat 10", midiClip (9, 10.0f, 4.0f), { clipNote (1, 1.0f, 1.0f) }, 10.0f, 14.0f, { { 1.0f, 1.0f } } },
        { "a 2-beat loop four times", midiClip (9, 0.0f, 8.0f, 4, 2.0f), { clipNote (1, 0.5f, 0.5f) }, 0.0f, 8.0f,
          { { 0.5f, 0.5f }, { 2.5f, 0.5f }, { 4.5f, 0.5f }, { 6.5f, 0.5f } } },
        { "a note starting after the loop window", midiClip (9, 0.0f, 8.0f, 4, 2.0f), { clipNote (1, 3.0f, 0.5f) }, 0.0f,
          8.0f, {} },
        { "starts only: a note sounding into the window plays once",
          overlapping (Sonvale::Clip::LoopEventMode::StartsOnly), { clipNote (1, 1.0f, 2.0f) }, 0.0f, 8.0f,
          { { 1.0f, 2.0f } } },
        { "window overlap: later passes play it from the window start",
          overlapping (Sonvale::Clip::LoopEventMode::WindowOverlap), { clipNote (1, 1.0f, 2.0f) }, 0.0f, 8.0f,
          { { 1.0f, 2.0f }, { 4.0f, 1.0f }, { 6.0f, 1.0f } } },
        { "an empty range", midiClip (9, 0.0f, 8.0f), { clipNote (1, 3.0f, 2.0f) }, 4.0f, 4.0f, {} },
        { "a note of no length", midiClip (9, 0.0f, 8.0f), { clipNote (1, 3.0f, 0.0f) }, 0.0f, 8.0f, {} },
    };
    for (const auto& c : cases)
    {
        Sonvale::Clip destination;
        destination.startBeat = c.from;
        int nextId = 100;
        std::vector<ed::ClipNoteOrigin> origins;
        // The last argument is the segment number written into each origin. It tells the link
        // rules which part of a cut a new note belongs to.
        ed::appendClipNotesInTimelineRange (destination, c.clip, c.notes, c.from, c.to, nextId, &origins, 1);
        ASSERT_EQ (spans (destination), c.expected) << c.what;
        // The counter moves on by one for each note made and stays put when there is none, so ids
        // are neither skipped nor reused.
        EXPECT_EQ (nextId, 100 + (int) c.expected.size()) << c.what;
        for (size_t i = 0; i < destination.notes.size(); ++i)
        {
            EXPECT_EQ (destination.notes[i].id, 100 + (int) i) << c.what;
            // A cut note counts as new: -1 means it names no source note. Its link to the clip
            // note is kept only in the origins list, entry by entry beside the notes.
            EXPECT_EQ (destination.notes[i].sourceNoteId, -1) << c.what;
            EXPECT_EQ (origins[i].newId, destination.notes[i].id) << c.what;
            EXPECT_EQ (origins[i].clipNoteId, 1) << c.what;
            EXPECT_EQ (origins[i].segment, 1) << c.what;
        }
    }
}

TEST (ClipRanges, ControllerEventsInARangeRepeatWithTheirPassOnly)
{
    auto looping = midiClip (9, 0.0f, 8.0f, 4, 2.0f);
    // Each event is controller, beat, value. The one at beat 3 lies outside the 2-beat window and
    // so never sounds. The range 4..8 holds passes 2 and 3, giving events at 4, 5, 6 and 7, stored
    // as 0 to 3.
    looping.ccAutomation = { { 7, 0.0f, 10 }, { 7, 1.0f, 20 }, { 7, 3.0f, 30 } };
    Sonvale::Clip right;
    right.startBeat = 4.0f;
    ed::appendClipCCAutomationInTimelineRange (right, looping, 4.0f, 8.0f);
    ASSERT_EQ (right.ccAutomation.size(), 4u);
    const float beats[] = { 0.0f, 1.0f, 2.0f, 3.0f };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (right.ccAutomation[i].beat, beats[i]);
    EXPECT_EQ (right.ccAutomation[0].value, 10);

    auto plain = midiClip (9, 0.0f, 8.0f);
    plain.ccAutomation = { { 1, 4.0f, 64 } };
    Sonvale::Clip left, atSplit;
    atSplit.startBeat = 4.0f;
    // A range includes its start and excludes its end. The event at beat 4 therefore goes to one
    // side only, and cutting at a beat neither loses nor doubles it.
    ed::appendClipCCAutomationInTimelineRange (left, plain, 0.0f, 4.0f);
    ed::appendClipCCAutomationInTimelineRange (atSplit, plain, 4.0f, 8.0f);
    EXPECT_TRUE (left.ccAutomation.empty());
    ASSERT_EQ (atSplit.ccAutomation.size(), 1u);
    EXPECT_FLOAT_EQ (atSplit.ccAutomation[0].beat, 0.0f);
}

TEST (ClipRanges, TrimKeepingTheLayoutKeepsIdsAndDropsSlivers)
{
    const std::vector<Sonvale::ClipNote> notes = { clipNote (1, 0.5f, 1.5f), clipNote (2, 0.0f, 1.00005f),
                                                   clipNote (3, 3.0f, 1.0f) };
    // The first note, 0.5..2, is cut to 1..2 and stored at 0. The second reaches only 0.00005
    // beats past the new start and is dropped as too short. The third, 3..4, ends at 3.5.
    const auto kept = ed::keepClipNotesInTimelineRange (0.0f, notes, 1.0f, 3.5f);
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[0].id, 1);
    EXPECT_FLOAT_EQ (kept[0].startBeat, 0.0f);
    EXPECT_FLOAT_EQ (kept[0].lengthBeats, 1.0f);
    EXPECT_EQ (kept[1].id, 3);
    EXPECT_FLOAT_EQ (kept[1].startBeat, 2.0f);
    EXPECT_FLOAT_EQ (kept[1].lengthBeats, 0.5f);

    // The clip starts at 2, so its events lie at 2, 3 and 5 on the timeline. Of these only 3 is in
    // 3..5, since the end is excluded.
    const auto events = ed::keepClipEventsInTimelineRange (2.0f, { { 7, 0.0f, 1 }, { 7, 1.0f, 2 }, { 7, 3.0f, 3 } }, 3.0f, 5.0f);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_FLOAT_EQ (events[0].beat, 0.0f);
    EXPECT_EQ (events[0].value, 2);
}

TEST (ClipRanges, TrimmedLoopWindowKeepsItsPlaceOnTheTimeline)
{
    struct Case
    {
        const char* what;
        float loopStart, loopLength, s, length;
        float expectedStart, expectedLength;
    };
    // The clip: start 0, length 8, loop window 2..4.
    const Case cases[] = {
        { "start inside the window", 2.0f, 2.0f, 3.0f, 5.0f, 0.0f, 1.0f },
        { "start before the window", 2.0f, 2.0f, 1.0f, 7.0f, 1.0f, 2.0f },
        { "window cut by the new end", 2.0f, 2.0f, 0.0f, 3.0f, 2.0f, 1.0f },
        { "start after the window", 2.0f, 2.0f, 5.0f, 3.0f, 0.0f, 0.001f },
        { "window past the new end", 6.0f, 2.0f, 0.0f, 4.0f, 3.999f, 0.001f },
    };
    for (const auto& c : cases)
    {
        auto clip = midiClip (1, 0.0f, 8.0f, 4, c.loopLength);
        clip.loopStartBeat = c.loopStart;
        const auto window = ed::trimmedLoopWindow (clip, c.s, c.length);
        EXPECT_NEAR (window.loopStartBeat, c.expectedStart, 1e-5f) << c.what;
        EXPECT_NEAR (window.loopLengthBeats, c.expectedLength, 1e-5f) << c.what;
    }
}

TEST (ClipRanges, SourceOffsetAndVideoMarkersOfASplit)
{
    auto looping = midiClip (1, 10.0f, 8.0f, 4, 2.0f);
    // Beat 13 is 3 beats into the clip; taking off the first 2-beat pass leaves 1.
    EXPECT_FLOAT_EQ (ed::clipSourceOffsetAtBeat (looping, 13.0f), 1.0f); // one beat into pass 1
    EXPECT_FLOAT_EQ (ed::clipSourceOffsetAtBeat (looping, 11.5f), 1.5f);
    // Without a loop the offset is just the distance from the clip's start, even when the clip has
    // no length.
    EXPECT_FLOAT_EQ (ed::clipSourceOffsetAtBeat (midiClip (1, 10.0f, 0.0f), 11.0f), 1.0f);

    std::vector<VideoBeatMarker> left, right;
    // The split is at beat 2, which is 1 second into the source. A marker on the split beat stays
    // left. The later one is measured from the split on both axes: 2 - 1 = 1 second and 4 - 2 = 2
    // beats.
    ed::splitVideoMarkers ({ { 0.5, 1.0 }, { 1.0, 2.0 }, { 2.0, 4.0 } }, 2.0, 1.0, left, right);
    ASSERT_EQ (left.size(), 2u);
    EXPECT_DOUBLE_EQ (left[1].b, 2.0);
    ASSERT_EQ (right.size(), 1u);
    EXPECT_DOUBLE_EQ (right[0].s, 1.0);
    EXPECT_DOUBLE_EQ (right[0].b, 2.0);
}

// Clip 5 loops four passes; clip notes A (id 1) and B (id 2) sound in each,
// their stored copies get ids 1k0 + pass (A) and 2k0 + pass (B).
class ClipLinkRemapRules : public ::testing::Test
{
protected:
    ed::ReplacedClipNotes replaced;
    // Holds the slave and master pairs already linked. The planning functions share it so that two
    // rules cannot make the same link twice.
    std::unordered_set<int64_t> pairs;
    std::vector<Sonvale::HarmonicLink> out;

    void SetUp() override
    {
        for (int pass = 0; pass < 4; ++pass)
        {
            // The fields are clip, clip note, pass, segment and new id. All notes here are in
            // segment 0, so only the pass decides which copies belong together.
            replaced.record ({ 5, 1, pass, 0, 1000 + pass });
            replaced.record ({ 5, 2, pass, 0, 2000 + pass });
        }
        replaced.removeId (3); // a clip note that made no new note
    }
    // The id under which a link names a clip note's repetition in a given pass, before any stored
    // copy exists.
    int copyOf (int clipNote, int pass) const { return Sonvale::projectedClipNoteId (5, clipNote, pass); }
};

TEST_F (ClipLinkRemapRules, EachLinkRuleGivesItsLinks)
{
    using Ends = std::vector<std::pair<int, int>>;
    struct Case
    {
        const char* what;
        Sonvale::HarmonicLink link;
        Ends expected;
    };
    // The distance between the passes of the two ends picks the rule. A distance of 0 repeats the
    // link in every pass, and 1 repeats it over every two neighbouring passes with the later one
    // as slave, whichever way the link pointed. A distance of 2 or more keeps that single pair. A
    // free note has no pass: a link to the clip note itself spreads over its copies, while a link
    // to one repetition stays with that one.
    const Case cases[] = {
        { "inside the clip: one link per pass", link (1, 2), { { 1000, 2000 }, { 1001, 2001 }, { 1002, 2002 }, { 1003, 2003 } } },
        { "a free note as slave of a clip note: one per copy", link (77, 1), { { 77, 1000 }, { 77, 1001 }, { 77, 1002 }, { 77, 1003 } } },
        { "a clip note as slave of a free note", link (2, 77), { { 2000, 77 }, { 2001, 77 }, { 2002, 77 }, { 2003, 77 } } },
        { "a copy to its clip's note a pass before: every two consecutive passes", link (copyOf (2, 1), 1),
          { { 2001, 1000 }, { 2002, 1001 }, { 2003, 1002 } } },
        { "the same the other way round: the later pass is the slave", link (1, copyOf (2, 1)),
          { { 2001, 1000 }, { 2002, 1001 }, { 2003, 1002 } } },
        { "two copies in one pass: every pass", link (copyOf (2, 2), copyOf (1, 2)),
          { { 2000, 1000 }, { 2001, 1001 }, { 2002, 1002 }, { 2003, 1003 } } },
        { "a copy two passes after the first-pass note: that pair", link (copyOf (2, 2), 1), { { 2002, 1000 } } },
        { "two copies two passes apart: that pair", link (copyOf (2, 3), copyOf (1, 1)), { { 2003, 1001 } } },
        { "a copy to a free note", link (copyOf (2, 1), 77), { { 2001, 77 } } },
        { "a removed note without a new one drops the link", link (3, 77), {} },
    };
    for (const auto& c : cases)
    {
        out.clear();
        // The pairs must be emptied too. The fourth and fifth cases give the same three pairs, so
        // the fifth would otherwise find them taken and make no links.
        pairs.clear();
        ed::planRemappedLinks (c.link, replaced, pairs, out);
        EXPECT_EQ (ends (out), c.expected) << c.what;
        // Even where the two ends change places, the slave end keeps the harmonic 3.
        for (const auto& l : out)
            EXPECT_EQ (l.slaveHarmonic, 3) << c.what;
    }
}

TEST_F (ClipLinkRemapRules, PatternsLinkConsecutivePassesOnceEach)
{
    // The first id is the master in one pass and the second the slave in the next. Four passes
    // give three pairs; the middle one is already taken, so only the first and last are made.
    Sonvale::Clip::CrossIterationLinkPattern pattern { 1, 2, 5, 4, -1 };
    pairs.insert (ed::linkPairKey (2002, 1001)); // made already by another rule
    ed::planPatternLinks ({ pattern }, replaced, pairs, out);
    EXPECT_EQ (ends (out), (std::vector<std::pair<int, int>> { { 2001, 1000 }, { 2003, 1002 } }));
    EXPECT_EQ (out[0].slaveHarmonic, 5);
    EXPECT_EQ (out[0].masterHarmonic, 4);
    EXPECT_EQ (out[0].octaveTranspose, -1);
}

TEST (ClipLinkRemap, SegmentsOfASplitNotePairWithinTheirHalfWherePossible)
{
    // A (1) straddles the split (segments 10 left, 11 right); B (2) and C (3)
    // lie in the right half only (20, 30).
    ed::ReplacedClipNotes replaced;
    // The fourth value is now the segment: 0 for the left half, 1 for the right. Clip and pass are
    // the same throughout.
    replaced.record ({ 5, 1, 0, 0, 10 });
    replaced.record ({ 5, 1, 0, 1, 11 });
    replaced.record ({ 5, 2, 0, 1, 20 });
    replaced.record ({ 5, 3, 0, 1, 30 });
    std::unordered_set<int64_t> pairs;
    std::vector<Sonvale::HarmonicLink> out;
    // Segment 10 has no B in its own half, so it falls back to 20 in the other. Every slave
    // segment gets one master, not one link per combination.
    ed::planRemappedLinks (link (1, 2), replaced, pairs, out); // both segments of A stay tuned to B
    ed::planRemappedLinks (link (3, 1), replaced, pairs, out); // C follows the segment in its own half
    EXPECT_EQ (ends (out), (std::vector<std::pair<int, int>> { { 10, 20 }, { 11, 20 }, { 30, 11 } }));
}

TEST (ClipLinkRemap, StoringSkipsLinksThatCloseALoop)
{
    Sonvale::harmony::LinkStore store;
    std::atomic<uint64_t> generation { 1 };
    auto add = [&] (Sonvale::HarmonicLink l) {
        // Each link needs its id from the store before it is appended; the last check of this test
        // relies on ids being unique.
        l.id = store.allocateLinkId();
        store.appendLink (l);
    };
    // Clip 5 has two passes of A (1) and B (2). A follows B in every pass,
    // and a link between their second-pass copies says B follows A in every
    // pass: stored as it stands, that would close a loop in each pass.
    add (link (1, 2));
    add (link (Sonvale::projectedClipNoteId (5, 2, 1), Sonvale::projectedClipNoteId (5, 1, 1)));
    add (link (50, 51)); // untouched
    ed::ReplacedClipNotes replaced;
    for (int pass = 0; pass < 2; ++pass)
    {
        replaced.record ({ 5, 1, pass, 0, 100 + pass });
        replaced.record ({ 5, 2, pass, 0, 200 + pass });
    }
    // Both clip links are taken out and planned anew for two passes. The first gives 100 to 200
    // and 101 to 201. The second would give 200 to 100 and 201 to 101, each closing a loop with a
    // link just stored, so both are skipped and counted. The order of the links decides which
    // direction wins.
    const auto result = ed::applyClipLinkRemap (store, replaced, {}, generation);
    EXPECT_EQ (result.removedLinks, 2);
    EXPECT_EQ (result.skippedForCycle, 2);
    EXPECT_EQ (ends (store.links()), (std::vector<std::pair<int, int>> { { 50, 51 }, { 100, 200 }, { 101, 201 } }));
    EXPECT_TRUE (store.linkIdsUnique());
}
