/*
 * Takes one RenderSnapshotBuilder through a sequence of edits and holds each snapshot it gives to
 * one built whole from the same notes, tracks and links. The builder lives through all the steps
 * of a run, so whatever it keeps between builds is put to the test, and it gets the full lists
 * without change hints. runSeed draws a small looped project and its edits from a seeded generator
 * and also compares the builder's kept tables with a fresh builder's. The last test plays one
 * fixed sequence in which a new note's id meets a graph id used before.
 */
#include "SnapshotComparison.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineProjection.h"
#include <gtest/gtest.h>
#include <random>

using namespace Sonvale;
using namespace Sonvale::harmony;

namespace
{
struct LinkedProject
{
    std::vector<Note> freeNotes;
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
};
// Goes round the builder: clips are projected to timeline notes, the links are laid over them as a
// graph, and the snapshot is made from that. Nothing is kept between calls.
std::unique_ptr<FrequencySnapshot> whole (const LinkedProject& p, uint64_t g)
{
    return buildFrequencySnapshot (buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.freeNotes, p.tracks), p.links), g);
}

void runSeed (uint32_t seed, bool overlap, int steps)
{
    std::mt19937 rng (seed);
    // Gives 0 to n - 1, and n must not be 0. Each call uses up one draw, so adding or removing a
    // call changes everything a seed does after it.
    auto pick = [&] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    LinkedProject p;
    // Free notes and clip notes share one counter, so their ids never meet: the free notes get 1
    // to 8, the clip notes 9 to 36, and the first drawn note 37.
    int nextId = 1, nextLink = 1;
    for (int i = 0; i < 8; ++i)
    {
        Note n;
        n.id = nextId++;
        n.midiNote = 48 + pick (24);
        // Starts lie on a quarter-beat grid from 0 to 9.75, coarse enough for equal starts to turn
        // up.
        n.startBeat = static_cast<float> (pick (40)) * 0.25f;
        p.freeNotes.push_back (n);
    }
    for (int t = 0; t < 2; ++t)
    {
        Track track (t);
        for (int c = 0; c < 2; ++c)
        {
            Clip clip;
            clip.id = 100 + t * 10 + c;
            clip.trackId = t;
            clip.startBeat = static_cast<float> (pick (8));
            clip.lengthBeats = 8;
            clip.loopCount = 4;
            // With overlap the loop window runs from 0.5 to 2.0, so a note from 0.25 to 0.75
            // begins before it and reaches in. Without it the window runs from 0 to 2.0, and the
            // notes as first made end by 1.75.
            clip.loopStartBeat = overlap ? 0.5f : 0.0f;
            clip.loopLengthBeats = overlap ? 1.5f : 2.0f;
            clip.loopEventMode = overlap ? Clip::LoopEventMode::WindowOverlap : Clip::LoopEventMode::StartsOnly;
            for (int n = 0; n < 7; ++n)
            {
                ClipNote note;
                note.id = nextId++;
                note.startBeat = static_cast<float> (pick (6)) * 0.25f;
                note.lengthBeats = 0.25f + static_cast<float> (pick (overlap ? 6 : 2)) * 0.25f;
                note.midiNote = 50 + pick (20);
                note.isRoot = pick (5) == 0;
                // The source is an earlier note of the same clip, so these references cannot form
                // a cycle. The n > 0 test also keeps pick from being called with 0.
                if (n > 0 && pick (4) == 0)
                    note.sourceNoteId = clip.notes[static_cast<size_t> (pick (n))].id;
                clip.notes.edit().push_back (note);
            }
            track.clips.push_back (clip);
        }
        p.tracks.push_back (std::move (track));
    }
    // The counts match the loops above. No edit adds or removes a track or clip, so the reference
    // stays valid.
    auto someClip = [&]() -> Clip& { return p.tracks[static_cast<size_t> (pick (2))].clips[static_cast<size_t> (pick (2))]; };
    // One draw in five gives a free note, one the projected id of a clip note in repeat 0 to 2,
    // and three a clip note's own id. pick (7) relies on each clip keeping its seven notes: the
    // edits change them but never add or remove one.
    auto someEnd = [&]() -> int32_t {
        switch (pick (5))
        {
            case 0: return p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id;
            case 1:
            {
                const auto& c = someClip();
                return projectedClipNoteId (c.id, c.notes[static_cast<size_t> (pick (7))].id, pick (3));
            }
            default: return someClip().notes[static_cast<size_t> (pick (7))].id;
        }
    };
    // The ends are taken as they come, so a note linked to itself, a repeated pair or a loop of
    // links can be among the inputs.
    auto addLink = [&] (int32_t a, int32_t b) {
        HarmonicLink l;
        l.id = nextLink++;
        l.slaveNoteId = a;
        l.masterNoteId = b;
        l.slaveHarmonic = 1 + pick (7);
        l.masterHarmonic = 1 + pick (7);
        p.links.push_back (l);
    };
    for (int i = 0; i < 25; ++i)
        addLink (someEnd(), someEnd());
    // links within one clip
    for (int i = 0; i < 10; ++i)
    {
        auto& c = someClip();
        addLink (c.notes[static_cast<size_t> (pick (7))].id, c.notes[static_cast<size_t> (pick (7))].id);
    }
    RenderSnapshotBuilder builder;
    uint64_t g = 0;
    // Step 0 makes no edit, so the first comparison is of a build with nothing kept.
    for (int step = 0; step < steps; ++step)
    {
        const char* what = "start";
        if (step > 0)
        {
            // Values 8 and 10 have no case of their own and go to the default, so a clip move
            // comes up twice in eleven.
            switch (pick (11))
            {
                case 0:
                {
                    // A copy, not a reference, since push_back may move the vector's storage.
                    Note n = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))];
                    n.id = nextId++;
                    n.startBeat = static_cast<float> (pick (40)) * 0.25f;
                    p.freeNotes.push_back (n);
                    what = "free drawn top";
                    break;
                }
                case 1:
                {
                    // Keeps at least four free notes, so the picks among them and back() below
                    // never meet an empty list.
                    if (p.freeNotes.size() > 4)
                    {
                        auto top = std::max_element (p.freeNotes.begin(), p.freeNotes.end(), [] (const Note& a, const Note& b) { return a.id < b.id; });
                        // Links that name the erased note stay in the list, and its id is not
                        // given out again because nextId does not go back.
                        p.freeNotes.erase (top);
                    }
                    what = "free erased top";
                    break;
                }
                case 2:
                {
                    auto& c = someClip();
                    auto& notes = c.notes.edit();
                    const auto a = static_cast<size_t> (pick (7)), b = static_cast<size_t> (pick (7));
                    // The notes trade starts but keep their places in the list, so list order and
                    // time order drift apart. When a equals b nothing changes.
                    std::swap (notes[a].startBeat, notes[b].startBeat);
                    what = "two notes swap starts";
                    break;
                }
                case 3:
                {
                    auto& c = someClip();
                    auto& notes = c.notes.edit();
                    const auto a = static_cast<size_t> (pick (7)), b = static_cast<size_t> (pick (7));
                    // One time in three the start misses the other by 0.00005 beats, for example
                    // 1.25005 against 1.25: close, but not equal.
                    notes[a].startBeat = notes[b].startBeat + (pick (3) == 0 ? 0.00005f : 0.0f);
                    what = "note onto another's start";
                    break;
                }
                case 4:
                {
                    auto& c = someClip();
                    auto& notes = c.notes.edit();
                    const auto a = static_cast<size_t> (pick (7));
                    // Starts now reach 1.75 and lengths 1.5, so a note can run past the end of the
                    // loop window at 2.0.
                    notes[a].startBeat = static_cast<float> (pick (8)) * 0.25f;
                    if (pick (3) == 0)
                        notes[a].lengthBeats = 0.25f + static_cast<float> (pick (6)) * 0.25f;
                    if (pick (4) == 0)
                        notes[a].midiNote = 45 + pick (30);
                    what = "one note moved";
                    break;
                }
                case 5:
                {
                    auto& c = someClip();
                    auto& notes = c.notes.edit();
                    for (int k = 0; k < 3; ++k)
                        notes[static_cast<size_t> (pick (7))].startBeat = static_cast<float> (pick (8)) * 0.25f;
                    what = "three notes moved";
                    break;
                }
                // The builder gets unchanged inputs with a new generation.
                case 6: what = "nothing"; break;
                case 7:
                {
                    p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].startBeat = static_cast<float> (pick (40)) * 0.25f;
                    auto& c = someClip();
                    c.notes.edit()[static_cast<size_t> (pick (7))].startBeat = static_cast<float> (pick (8)) * 0.25f;
                    what = "free and clip note moved";
                    break;
                }
                case 9:
                {
                    if (pick (4) == 0 && ! p.links.empty())
                    {
                        p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size())));
                        what = "link removed";
                        break;
                    }
                    // Free notes drawn last are the likeliest ends.
                    const auto end = [&] {
                        // Half of the ends come from someEnd. The other half are free notes, and
                        // half of those are the one drawn last.
                        if (pick (2) == 0)
                            return someEnd();
                        return pick (2) == 0 ? p.freeNotes.back().id
                                             : p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id;
                    };
                    // Drawn in a statement of its own so that its draws come before the master's;
                    // C++ does not fix the order between two arguments of one call.
                    const auto slave = end();
                    addLink (slave, end());
                    what = "link added";
                    break;
                }
                default:
                {
                    auto& c = someClip();
                    c.startBeat = static_cast<float> (pick (8));
                    what = "clip moved";
                    break;
                }
            }
        }
        SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step << " " << what);
        builder.take (p.freeNotes, p.tracks, p.links);
        auto got = builder.build (++g);
        ASSERT_NE (got, nullptr);
        // The whole build is given the same g, because the generation is compared as well.
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *whole (p, g), zibrotest::GroupOrder::any));
        // Serves as the reference for the kept tables, which comparing snapshots does not reach.
        // It has to build before its tables can be compared.
        RenderSnapshotBuilder fresh;
        fresh.take (p.freeNotes, p.tracks, p.links);
        ASSERT_NE (fresh.build (1), nullptr);
        ASSERT_TRUE (builder.keptTablesMatch (fresh));
        ASSERT_TRUE (builder.keptLinkRowsHold());
    }
}
} // namespace

TEST (SnapshotLinkAdditions, LinksAddedAndRemovedAmongNoteAndClipEditsMatchWholeBuild)
{
    for (uint32_t seed = 1; seed <= 8; ++seed)
    {
        ASSERT_NO_FATAL_FAILURE (runSeed (seed, false, 500));
        // Seeds 101 to 108 give the overlapping runs other projects than seeds 1 to 8.
        ASSERT_NO_FATAL_FAILURE (runSeed (seed + 100, true, 500));
    }
}

// Clip notes reordered, then a free note drawn at the top id: that id is the
// graph id the first clip note had in the last whole build. A link from the
// new note to the free note that clip note links to must not be taken for
// the clip note's copy of its link.
TEST (SnapshotLinkAdditions, LinkFromNoteDrawnAtAClipNotesOldGraphId)
{
    for (int linkFirst = 0; linkFirst < 2; ++linkFirst)
    {
        SCOPED_TRACE (linkFirst ? "new link listed first" : "new link listed last");
        LinkedProject p;
        for (int id = 1; id <= 2; ++id)
        {
            Note n;
            n.id = id;
            n.midiNote = 58 + id;
            n.startBeat = static_cast<float> (id);
            p.freeNotes.push_back (n);
        }
        Track track (0);
        Clip clip;
        clip.id = 100;
        clip.trackId = 0;
        clip.lengthBeats = 4;
        for (int n = 0; n < 2; ++n)
        {
            ClipNote note;
            // The free notes have ids 1 and 2 and the clip notes 3 and 4, so the next id at the
            // top is 5.
            note.id = 3 + n;
            note.startBeat = static_cast<float> (n);
            note.lengthBeats = 0.5f;
            note.midiNote = 64 + n;
            clip.notes.edit().push_back (note);
        }
        track.clips.push_back (clip);
        p.tracks.push_back (std::move (track));
        HarmonicLink clipToFree;
        clipToFree.id = 1;
        clipToFree.slaveNoteId = 3;
        clipToFree.masterNoteId = 1;
        clipToFree.slaveHarmonic = 3;
        clipToFree.masterHarmonic = 2;
        p.links.push_back (clipToFree);

        RenderSnapshotBuilder builder;
        uint64_t g = 0;
        const auto step = [&] (const char* what) {
            SCOPED_TRACE (what);
            builder.take (p.freeNotes, p.tracks, p.links);
            auto got = builder.build (++g);
            ASSERT_NE (got, nullptr);
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *whole (p, g), zibrotest::GroupOrder::any));
        };
        ASSERT_NO_FATAL_FAILURE (step ("whole build"));
        auto& notes = p.tracks[0].clips[0].notes.edit();
        // Note 3 now starts at 1 and note 4 at 0, which turns their order in time round.
        std::swap (notes[0].startBeat, notes[1].startBeat);
        ASSERT_NO_FATAL_FAILURE (step ("clip notes swap starts"));
        Note drawn = p.freeNotes[0];
        drawn.id = 5;
        drawn.startBeat = 3.0f;
        p.freeNotes.push_back (drawn);
        ASSERT_NO_FATAL_FAILURE (step ("free note drawn at the top id"));
        // Keeps the master, note 1, and its harmonic 2, but has slave harmonic 5 where the clip
        // note's link has 3. Mixing up the two links would therefore change a ratio.
        HarmonicLink freeToFree = clipToFree;
        freeToFree.id = 2;
        freeToFree.slaveNoteId = 5;
        freeToFree.slaveHarmonic = 5;
        p.links.insert (linkFirst ? p.links.begin() : p.links.end(), freeToFree);
        ASSERT_NO_FATAL_FAILURE (step ("link between the free notes added"));
    }
}
