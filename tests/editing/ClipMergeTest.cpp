// Consolidating MIDI clips into one and dissolving them into stored notes,
// on the notes model.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "ClipEditFixture.h"
#include "model/Clip.h"
#include "model/HarmonicLink.h"

#include <functional>
#include <map>
#include <set>

using ClipMerge = editingtest::ClipEdits;
using Spans = editingtest::Spans;
using editingtest::storedOnTrack;

namespace
{
// Walks depth first from each master to its slaves. Meeting a note that is still on the current
// path closes a cycle, so a note linked to itself counts as one. Two masters sharing a slave do
// not, since the slave is already done when it is met again.
bool linksFormACycle (const std::vector<Sonvale::HarmonicLink>& links)
{
    std::map<int, std::vector<int>> slavesOf;
    for (const auto& l : links)
        slavesOf[l.masterNoteId].push_back (l.slaveNoteId);
    // A note not seen yet reads as 0, the value operator[] creates.
    std::map<int, int> state; // 1 on the path, 2 done
    std::function<bool (int)> visit = [&] (int id) {
        if (state[id] == 1)
            return true;
        if (state[id] == 2)
            return false;
        state[id] = 1;
        // For a note without slaves this lookup adds an empty entry while the loop below is
        // walking the same map. That is fine for std::map, where inserting leaves iterators and
        // references valid; an unordered_map could rehash under the loop.
        for (const int s : slavesOf[id])
            if (visit (s))
                return true;
        state[id] = 2;
        return false;
    };
    for (const auto& [id, slaves] : slavesOf)
        if (visit (id))
            return true;
    return false;
}
} // namespace

TEST_F (ClipMerge, ConsolidateWritesLoopRepetitionsAsPlainNotes)
{
    // The window 0 to 2 plays twice, so the note at 0 must come out at 0 and 2. The second clip
    // begins at beat 4, which puts its note at 4 + 1 = 5 in the merged clip.
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 4.0f, { { 0.0f, 0.5f } }, nullptr, 2, 2.0f);
    clipWith (2, Sonvale::Clip::kindMidi, 4.0f, 2.0f, { { 1.0f, 0.5f } });
    int merged = 0;
    ASSERT_TRUE (p.getClipEditing().consolidateMidiClips (0, { 1, 2 }, &merged));
    const auto* c = clipById (merged);
    EXPECT_EQ (c->loopCount, 1);
    EXPECT_EQ (spansOf (*c), (Spans { { 0.0f, 0.5f }, { 2.0f, 0.5f }, { 5.0f, 0.5f } }));
    expectSound();
}

TEST_F (ClipMerge, ConsolidateRefusesWithoutTwoMidiClips)
{
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 4.0f, { { 0.0f, 1.0f } });
    clipWith (2, Sonvale::Clip::kindAudio, 4.0f, 4.0f, {});
    clipWith (3, Sonvale::Clip::kindMidi, 8.0f, 4.0f, { { 0.0f, 1.0f } });
    struct Case
    {
        const char* what;
        int track;
        std::vector<int> ids;
    };
    // Clips 1 and 3 are a valid pair on track 0, so the two cases that name them can fail only
    // because of the track.
    const Case cases[] = {
        { "one id", 0, { 1 } }, { "a MIDI and an audio clip", 0, { 1, 2 } }, { "an unknown track", 42, { 1, 3 } },
        { "clips of another track", 1, { 1, 3 } }, { "unknown clips", 0, { 1, 9 } },
    };
    const auto depthBefore = undoDepth();
    for (const auto& c : cases)
    {
        // Starts at a value other than -1, to show that a refusal overwrites it.
        int out = 5;
        EXPECT_FALSE (p.getClipEditing().consolidateMidiClips (c.track, c.ids, &out)) << c.what;
        EXPECT_EQ (out, -1) << c.what;
    }
    EXPECT_EQ (tracks()[0].clips.size(), 3u);
    EXPECT_EQ (undoDepth(), depthBefore);
}

TEST_F (ClipMerge, ConsolidateOrdersClipsThatStartTogetherByTrackOrder)
{
    // Clip 7 is added first but has the higher id, and the call below names it last, so neither id
    // order nor argument order would give the expected result.
    clipWith (7, Sonvale::Clip::kindMidi, 2.0f, 2.0f, { { 0.0f, 1.0f } });
    clipWith (3, Sonvale::Clip::kindMidi, 2.0f, 2.0f, { { 0.5f, 1.0f } });
    // The merged notes get new ids counted from here, so the ids also show the order in which the
    // notes were written.
    const int before = p.getNotesAndLinks().getNoteStore().peekNextNoteId();
    int merged = 0;
    ASSERT_TRUE (p.getClipEditing().consolidateMidiClips (0, { 3, 7 }, &merged));
    const auto* c = clipById (merged);
    EXPECT_EQ (c->name, juce::String ("clip 7"));
    ASSERT_EQ (c->notes.size(), 2u);
    EXPECT_EQ (c->notes[0].id, before);
    EXPECT_FLOAT_EQ (c->notes[0].startBeat, 0.0f) << "clip 7's note first";
    EXPECT_EQ (c->notes[1].id, before + 1);
    expectSound();
}

TEST_F (ClipMerge, DissolveALoopingClipKeepsEveryLinkPerPass)
{
    // Window 0..2 played four times over 8 beats: A at 0 and B at 1 sound in
    // every pass, C at 3 in none.
    std::vector<int> ids;
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 8.0f, { { 0.0f, 0.5f }, { 1.0f, 0.5f }, { 3.0f, 0.5f } }, &ids, 4, 2.0f);
    const int a = ids[0], b = ids[1], cNote = ids[2];
    clipById (1)->crossLinks = { { a, b, 5, 4, 0 } }; // B of each pass follows A of the pass before
    const int freeNote = note (40, 0.0f, 1.0f, 0);
    link (b, a, 3, 2);
    link (freeNote, a, 2, 1);
    link (cNote, freeNote, 7, 4); // C never sounds: its link goes with it

    ASSERT_TRUE (p.getClipEditing().dissolveTrackMidiClips (0, {}));
    // Whole beats are exact as floats, so they can serve as keys. The free note is left out
    // because it also starts at 0 and would clash with A's first copy.
    std::map<float, int> at; // start -> stored id
    for (const auto* n : storedOnTrack (p, 0))
        if (n->id != freeNote)
            at[n->startBeat] = n->id;
    ASSERT_EQ (at.size(), 8u);
    for (int k = 0; k < 4; ++k)
    {
        // A missing start would read as 0 through operator[], which the next line catches.
        const int ak = at[2.0f * k], bk = at[2.0f * k + 1.0f];
        ASSERT_TRUE (ak && bk) << k;
        EXPECT_NE (linkBetween (bk, ak), nullptr) << "inside pass " << k;
        EXPECT_NE (linkBetween (freeNote, ak), nullptr) << "free note to copy " << k;
        // The first pass has no pass before it, so its B gets no link from the pattern.
        if (k > 0)
        {
            const auto* pattern = linkBetween (bk, at[2.0f * (k - 1)]);
            ASSERT_NE (pattern, nullptr) << "across passes " << k;
            EXPECT_EQ (pattern->slaveHarmonic, 5);
        }
    }
    // Four links inside the passes, four from the free note to the copies of A and three across
    // passes make 11, which leaves no room for C's link.
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 11u);
    EXPECT_FALSE (linksFormACycle (p.getNotesAndLinks().getLinks()));
    expectSound();
}

TEST_F (ClipMerge, DissolveNeverClosesALoopOfLinks)
{
    // A follows B in every pass; a link between their second-pass copies
    // says B follows A in every pass. The loop it closes among the projected
    // notes must not become a loop of stored links.
    std::vector<int> ids;
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 4.0f, { { 0.0f, 0.5f }, { 1.0f, 0.5f } }, &ids, 2, 2.0f);
    link (ids[0], ids[1], 4, 3);
    // Iteration 1 is the second pass; the notes the clip holds stand for the first.
    link (Sonvale::projectedClipNoteId (1, ids[1], 1), Sonvale::projectedClipNoteId (1, ids[0], 1), 3, 4);
    ASSERT_TRUE (p.getClipEditing().dissolveTrackMidiClips (0, { 1 }));
    // One link for each of the two passes. Keeping both directions in both passes would give four
    // and close a loop in each.
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 2u);
    EXPECT_FALSE (linksFormACycle (p.getNotesAndLinks().getLinks()));
    expectSound();
}

TEST_F (ClipMerge, DissolveCarriesAGeneratedCrossPassLinkOncePerPassPair)
{
    // The link a cross-iteration pattern generates (B's second-pass copy
    // follows A's first-pass note) and the pattern itself give each later
    // pass's B one master: A of the pass before.
    std::vector<int> ids;
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 6.0f, { { 0.0f, 0.5f }, { 1.0f, 0.5f } }, &ids, 3, 2.0f);
    clipById (1)->crossLinks = { { ids[0], ids[1], 3, 2, 0 } };
    // This is the same link the pattern gives between passes 0 and 1, so it must not be stored a
    // second time.
    link (Sonvale::projectedClipNoteId (1, ids[1], 1), ids[0], 3, 2);
    ASSERT_TRUE (p.getClipEditing().dissolveTrackMidiClips (0, { 1 }));
    std::map<float, int> at;
    for (const auto* n : storedOnTrack (p, 0))
        at[n->startBeat] = n->id;
    ASSERT_EQ (at.size(), 6u);
    EXPECT_NE (linkBetween (at[3.0f], at[0.0f]), nullptr);
    EXPECT_NE (linkBetween (at[5.0f], at[2.0f]), nullptr);
    // Three passes make two neighbouring pairs: B at 3 follows A at 0, and B at 5 follows A at 2.
    // B at 1 has no earlier pass to follow.
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 2u);
    expectSound();
}

TEST_F (ClipMerge, DissolveWritesControllerEventsIntoTheTracksLanes)
{
    // The clip has no notes, yet its controller events are enough for it to be dissolved.
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 8.0f, {});
    // Each event is controller, beat and value. Controller 200 lies outside the MIDI range of 0 to
    // 127 and must not produce a lane.
    clipById (1)->ccAutomation = { { 7, 2.0f, 64 }, { 7, 3.0f, 127 }, { 200, 1.0f, 5 } };
    ASSERT_TRUE (p.getClipEditing().dissolveTrackMidiClips (0, {}));
    EXPECT_EQ (clipById (1), nullptr);
    const auto& lanes = ccAutomation (0).lanes;
    ASSERT_EQ (lanes.size(), 1u);
    EXPECT_EQ (lanes[0].cc, 7);
    // The two events give three points: one at the clip's start with value 1 precedes them. Values
    // are scaled by 127, so 64 becomes about 0.504 and 127 becomes 1.
    ASSERT_EQ (lanes[0].points.size(), 3u);
    EXPECT_FLOAT_EQ (lanes[0].points[0].beat, 0.0f);
    EXPECT_FLOAT_EQ (lanes[0].points[0].value, 1.0f);
    EXPECT_FLOAT_EQ (lanes[0].points[1].beat, 2.0f);
    EXPECT_FLOAT_EQ (lanes[0].points[1].value, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (lanes[0].points[2].value, 1.0f);
}

TEST_F (ClipMerge, DissolveTakesOnlyMidiClipsAndRefusesEmptyOnes)
{
    clipWith (1, Sonvale::Clip::kindMidi, 0.0f, 4.0f, { { 0.0f, 1.0f } });
    clipWith (2, Sonvale::Clip::kindAudio, 4.0f, 4.0f, {});
    clipWith (3, Sonvale::Clip::kindVideo, 8.0f, 4.0f, {});
    clipWith (4, Sonvale::Clip::kindMidi, 12.0f, 4.0f, { { 0.0f, 1.0f } });
    clipWith (5, Sonvale::Clip::kindMidi, 16.0f, 4.0f, {});

    // Refused in turn: an unknown track, a list without a MIDI clip, a MIDI clip with neither
    // notes nor events, and a track with no clips. None of these may remove a clip.
    EXPECT_FALSE (p.getClipEditing().dissolveTrackMidiClips (42, {}));
    EXPECT_FALSE (p.getClipEditing().dissolveTrackMidiClips (0, { 2, 3 }));
    EXPECT_FALSE (p.getClipEditing().dissolveTrackMidiClips (0, { 5 }));
    EXPECT_FALSE (p.getClipEditing().dissolveTrackMidiClips (1, {}));
    EXPECT_EQ (tracks()[0].clips.size(), 5u);

    // An empty list takes every MIDI clip on the track. Clip 5, refused when named alone, goes
    // along with 1 and 4 here.
    ASSERT_TRUE (p.getClipEditing().dissolveTrackMidiClips (0, {}));
    std::set<int> left;
    for (const auto& c : tracks()[0].clips)
        left.insert (c.id);
    EXPECT_EQ (left, (std::set<int> { 2, 3 }));
    EXPECT_EQ (storedOnTrack (p, 0).size(), 2u);
    expectSound();
}
