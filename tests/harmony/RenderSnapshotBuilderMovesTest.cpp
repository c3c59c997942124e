// Clips moved again and again across one another, against a fresh whole
// build each time: clip notes renamed by rank keep their answers only where
// the solve would give the same, so every snapshot must equal the whole
// build bit for bit, and a snapshot handed out must not change after.

#include "SnapshotComparison.h"
#include "harmony/RenamedGroupCarry.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <random>

using namespace Sonvale;
using namespace Sonvale::harmony;

namespace
{
struct Project
{
    std::vector<Note> freeNotes;
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
};

std::unique_ptr<FrequencySnapshot> wholeBuild (const Project& p, uint64_t generation)
{
    return buildFrequencySnapshot (
        buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.freeNotes, p.tracks), p.links), generation);
}

// Tracks of clips whose notes start on a coarse grid, so clips moved onto
// one another's beats tie with their notes (starts equal or within the
// timeline's tolerance); links join clip notes of moved and unmoved clips,
// free notes and loop-pass instances, some in cycles whose ratios disagree.
class MovingClips
{
public:
    explicit MovingClips (uint32_t seed) : rng (seed)
    {
        for (int i = 0; i < 24; ++i)
        {
            Note note;
            note.id = nextNoteId++;
            note.midiNote = 48 + pick (24);
            note.startBeat = grid();
            note.isRoot = pick (5) == 0;
            p.freeNotes.push_back (note);
        }
        for (int t = 0; t < 4; ++t)
        {
            Track track (t);
            for (int c = 0; c < 4; ++c)
                track.clips.push_back (makeClip (t * 10 + c, t));
            p.tracks.push_back (std::move (track));
        }
        for (int i = 0; i < 60; ++i)
            addLink (someEnd(), someEnd());
        for (int i = 0; i < 6; ++i)
            addCycle();
        for (int i = 0; i < 8; ++i)
            addTiedCycle();
    }

    Project p;

    // A clip moved (mostly across others, at times onto a beat within the
    // tolerance of one), a clip note moved, a loop start shifted, or a link
    // edit between moves.
    void edit()
    {
        switch (pick (12))
        {
            case 0: addLink (someEnd(), someEnd()); break;
            case 1:
                if (! p.links.empty())
                    p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size())));
                break;
            case 2: addCycle(); break;
            case 3:
            {
                // A clip note moved, at times retuned or made a root in the same edit.
                auto& clip = someClip();
                auto& note = clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                note.startBeat = static_cast<float> (pick (8)) * 0.25f + (pick (4) == 0 ? 0.00005f : 0.0f);
                changeSolveFields (note);
                break;
            }
            case 4: someClip().loopStartBeat = static_cast<float> (pick (3)) * 0.25f; break;
            case 5:
            {
                // Two or three notes of one clip moved or made longer in one
                // edit, the notes between them as they were.
                auto& clip = someClip();
                auto& notes = clip.notes.edit();
                for (int n = 2 + pick (2); n-- > 0;)
                {
                    auto& note = notes[static_cast<size_t> (pick (static_cast<int> (notes.size())))];
                    if (pick (3) == 0)
                        note.lengthBeats = 0.25f + static_cast<float> (pick (4)) * 0.25f;
                    else
                        note.startBeat = static_cast<float> (pick (8)) * 0.25f + (pick (4) == 0 ? 0.00005f : 0.0f);
                }
                break;
            }
            default:
            {
                auto& clip = someClip();
                const float offsets[] = { 0.0f, 0.0f, 0.00005f, -0.00005f, 0.25f, 0.00008f };
                clip.startBeat = std::max (0.0f, static_cast<float> (pick (24)) + offsets[pick (6)]);
                if (pick (3) == 0)
                    changeSolveFields (clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))]);
                break;
            }
        }
    }

private:
    std::mt19937 rng;
    int nextNoteId = 1;
    int nextLinkId = 1;

    int pick (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); }
    float grid() { return static_cast<float> (pick (96)) * 0.25f + (pick (6) == 0 ? 0.00005f : 0.0f); }

    void changeSolveFields (ClipNote& note)
    {
        switch (pick (4))
        {
            case 0: note.midiNote = 45 + pick (30); break;
            case 1: note.centsOffset = static_cast<float> (pick (21) - 10); break;
            case 2: note.isRoot = ! note.isRoot; break;
            default: break;
        }
    }

    Clip makeClip (int id, int trackId)
    {
        Clip clip;
        clip.id = id;
        clip.trackId = trackId;
        clip.startBeat = static_cast<float> (pick (24));
        clip.lengthBeats = 8;
        clip.loopCount = 1 + pick (4);
        clip.loopLengthBeats = 2;
        for (int n = 0; n < 6; ++n)
        {
            ClipNote note;
            note.id = nextNoteId++;
            note.startBeat = static_cast<float> (pick (8)) * 0.25f;
            note.lengthBeats = 0.25f + static_cast<float> (pick (3)) * 0.25f;
            note.midiNote = 50 + pick (20);
            note.centsOffset = pick (4) == 0 ? static_cast<float> (pick (21) - 10) : 0.0f;
            note.isRoot = pick (6) == 0;
            clip.notes.edit().push_back (note);
        }
        return clip;
    }

    Clip& someClip()
    {
        auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
        return track.clips[static_cast<size_t> (pick (static_cast<int> (track.clips.size())))];
    }

    // Clip notes (mostly), free notes, loop-pass instances and ids of no note.
    int32_t someEnd()
    {
        switch (pick (8))
        {
            case 0: return p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id;
            case 1:
            {
                const auto& clip = someClip();
                return projectedClipNoteId (clip.id, clip.notes[static_cast<size_t> (pick (6))].id, 1 + pick (2));
            }
            case 2: return 9000 + pick (3);
            default: return someClip().notes[static_cast<size_t> (pick (6))].id;
        }
    }

    void addLink (int32_t slave, int32_t master)
    {
        HarmonicLink link;
        link.id = nextLinkId++;
        link.slaveNoteId = slave;
        link.masterNoteId = master;
        link.slaveHarmonic = pick (12) == 0 ? 0 : 1 + pick (7);
        link.masterHarmonic = 1 + pick (7);
        link.octaveTranspose = pick (3) - 1;
        p.links.push_back (link);
    }

    // Two free notes just after a beat where clip notes land, the later one
    // with the lower id: alone they share a run of starts within the
    // tolerance (ordered by id), with a note on the beat the earlier joins
    // that note's run instead, and the two swap places in the timeline. A
    // ring through them and a clip note is solved from whichever comes first.
    void addTiedCycle()
    {
        const auto beat = static_cast<float> (pick (32)) * 0.25f;
        Note later, earlier;
        later.id = nextNoteId++;
        later.startBeat = beat + 0.00015f;
        later.midiNote = 48 + pick (24);
        earlier.id = nextNoteId++;
        earlier.startBeat = beat + 0.00008f;
        earlier.midiNote = 48 + pick (24);
        p.freeNotes.push_back (earlier);
        p.freeNotes.push_back (later);
        const auto third = someClip().notes[static_cast<size_t> (pick (6))].id;
        for (const auto& [slave, master] : { std::pair { later.id, earlier.id }, std::pair { third, later.id }, std::pair { earlier.id, third } })
        {
            HarmonicLink link;
            link.id = nextLinkId++;
            link.slaveNoteId = slave;
            link.masterNoteId = master;
            link.slaveHarmonic = 3 + pick (3);
            link.masterHarmonic = 2;
            p.links.push_back (link);
        }
    }

    // Three notes of different clips in a ring whose ratios do not multiply
    // to one: the walk decides by the links it meets first.
    void addCycle()
    {
        const auto a = someClip().notes[static_cast<size_t> (pick (6))].id;
        const auto b = someClip().notes[static_cast<size_t> (pick (6))].id;
        const auto c = pick (3) == 0 ? p.freeNotes[static_cast<size_t> (pick (24))].id : someClip().notes[static_cast<size_t> (pick (6))].id;
        for (const auto& [slave, master] : { std::pair { b, a }, std::pair { c, b }, std::pair { a, c } })
        {
            HarmonicLink link;
            link.id = nextLinkId++;
            link.slaveNoteId = slave;
            link.masterNoteId = master;
            link.slaveHarmonic = 3 + pick (3);
            link.masterHarmonic = 2;
            p.links.push_back (link);
        }
    }
};
} // namespace

TEST (RenderSnapshotBuilderMoves, ClipMovesMatchAWholeBuild)
{
    size_t carried = 0, solved = 0;
    int moves = 0, reused = 0;
    for (const uint32_t seed : { 31u, 32u, 33u })
    {
        MovingClips project (seed);
        RenderSnapshotBuilder builder;
        std::unique_ptr<FrequencySnapshot> last, lastWanted;
        for (int step = 0; step < 1500; ++step)
        {
            if (step > 0)
                project.edit();
            builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
            auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            auto want = wholeBuild (project.p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
            // The link rows kept, moved with the notes, read as made anew.
            ASSERT_TRUE (builder.keptLinkRowsHold());
            // The snapshot before is still what it was when handed out.
            if (last != nullptr)
            {
                ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*last, *lastWanted, zibrotest::GroupOrder::any));
            }
            if (builder.lastBuildReused() && builder.lastMovesSolved() + builder.lastMovesCarried() > 0)
            {
                ++reused;
                carried += builder.lastMovesCarried();
                solved += builder.lastMovesSolved();
            }
            ++moves;
            last = std::move (got);
            lastWanted = std::move (want);
        }
    }
    // Most edits are moves built on what the last build kept, and both ways
    // of answering a placed note are taken.
    EXPECT_GT (reused, moves / 3);
    EXPECT_GT (carried, 0u);
    EXPECT_GT (solved, 0u);
}

// A clip note moved in a clip whose own settings stay: only its instances
// leave and come back, the clip's other notes stay where they were.
TEST (RenderSnapshotBuilderMoves, ClipNoteMovePlacesOnlyItsInstances)
{
    Project p;
    Track track (0);
    Clip clip;
    clip.id = 1;
    clip.trackId = 0;
    clip.lengthBeats = 8;
    clip.loopCount = 4;
    clip.loopLengthBeats = 2;
    for (int n = 0; n < 6; ++n)
    {
        ClipNote note;
        note.id = 10 + n;
        note.startBeat = static_cast<float> (n) * 0.25f;
        note.lengthBeats = 0.25f;
        note.midiNote = 50 + n;
        clip.notes.edit().push_back (note);
    }
    track.clips.push_back (clip);
    p.tracks.push_back (std::move (track));
    Note free;
    free.id = 1;
    free.startBeat = 0.6f;
    p.freeNotes.push_back (free);
    p.links.push_back ({ 1, 12, 10, 3, 2, 0 });
    p.links.push_back ({ 2, 1, 12, 5, 4, 0 });

    RenderSnapshotBuilder builder;
    uint64_t generation = 0;
    const auto buildAndCompare = [&] {
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (++generation);
        ASSERT_NE (got, nullptr);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
        RenderSnapshotBuilder whole;
        whole.take (p.freeNotes, p.tracks, p.links);
        ASSERT_NE (whole.build (1), nullptr);
        EXPECT_TRUE (builder.keptTablesMatch (whole));
        EXPECT_TRUE (builder.keptLinkRowsHold());
    };
    ASSERT_NO_FATAL_FAILURE (buildAndCompare());
    struct Case
    {
        size_t note;
        float start, length;
        size_t placed; // the positions placed anew
    };
    const Case cases[] = {
        { 2, 0.55f, 0.25f, 4 },  // a linked note, still between its neighbours: its 4 instances
        { 2, 0.5f, 0.25f, 4 },   // and back
        { 3, 0.8f, 0.25f, 4 },   // past the free note in the first pass: it and the instances move
        { 5, 1.25f, 0.5f, 4 },   // the last note made longer
        { 0, 0.3f, 0.25f, 12 },  // the first note past the second: both swap ids in every pass
    };
    for (const auto& c : cases)
    {
        auto& note = p.tracks[0].clips[0].notes.edit()[c.note];
        note.startBeat = c.start;
        note.lengthBeats = c.length;
        SCOPED_TRACE (testing::Message() << "note " << c.note << " to " << c.start);
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        EXPECT_TRUE (builder.lastBuildReused());
        // Through the moves (which place at least the note's own instances).
        EXPECT_GE (builder.lastMovesPlaced(), 4u);
        EXPECT_LE (builder.lastMovesPlaced(), c.placed);
    }
    // The clip moved with a note: every instance of the clip leaves.
    p.tracks[0].clips[0].startBeat = 1.0f;
    p.tracks[0].clips[0].notes.edit()[4].startBeat = 1.1f;
    ASSERT_NO_FATAL_FAILURE (buildAndCompare());
    EXPECT_TRUE (builder.lastBuildReused());
    EXPECT_GE (builder.lastMovesPlaced(), 24u);
}

// A clip start turned from +0 to -0 in the edit that moves one of its notes:
// the two compare equal, but a note of the clip starting at -0 has a record
// of the other sign, so the clip's other notes cannot stay as they were.
// (The records only: the start order keeps the start it had, which sorts
// and compares the same.)
TEST (RenderSnapshotBuilderMoves, ClipStartOfTheOtherSignMovesEveryNote)
{
    Project p;
    Track track (0);
    Clip clip;
    clip.id = 1;
    clip.trackId = 0;
    clip.lengthBeats = 4;
    for (int n = 0; n < 3; ++n)
    {
        ClipNote note;
        note.id = 10 + n;
        note.startBeat = n == 0 ? -0.0f : static_cast<float> (n);
        note.lengthBeats = 0.5f;
        note.midiNote = 60 + n;
        clip.notes.edit().push_back (note);
    }
    track.clips.push_back (clip);
    p.tracks.push_back (std::move (track));
    Note free;
    free.id = 1;
    free.startBeat = 0.5f;
    p.freeNotes.push_back (free);

    RenderSnapshotBuilder builder;
    builder.take (p.freeNotes, p.tracks, p.links);
    ASSERT_NE (builder.build (1), nullptr);
    // With another note moved (the moves), then with one's pitch written
    // where it stands (an edit in place).
    for (int edit = 0; edit < 2; ++edit)
    {
        SCOPED_TRACE (edit == 0 ? "moved" : "in place");
        p.tracks[0].clips[0].startBeat = edit == 0 ? -0.0f : 0.0f;
        if (edit == 0)
            p.tracks[0].clips[0].notes.edit()[2].startBeat = 2.5f;
        else
            p.tracks[0].clips[0].notes.edit()[2].midiNote = 67;
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (2 + static_cast<uint64_t> (edit));
        ASSERT_NE (got, nullptr);
        const auto want = wholeBuild (p, 2 + static_cast<uint64_t> (edit));
        ASSERT_EQ (got->notes.size(), want->notes.size());
        for (size_t i = 0; i < want->notes.size(); ++i)
            EXPECT_TRUE (sameNote (noteOf (got->notes[i]), want->notes[i])) << "note " << i;
    }
}

TEST (RenamedGroupCarry, SameIdsEachOnce)
{
    struct Case
    {
        std::vector<int32_t> was, now;
        bool same;
    };
    const Case cases[] = {
        { {}, {}, true },
        { { 5, 6, 7 }, { 7, 5, 6 }, true },
        { { 5, 6, 7 }, { 7, 5, 8 }, false },     // an id that was not there
        { { 5, 5, 7 }, { 5, 7, 5 }, false },     // one twice
        { { 5, 6, 7 }, { 5, 6, 6 }, false },
        { { 1, 2'000'000, 7 }, { 7, 1, 2'000'000 }, true }, // ids far apart
        { { 1, 2'000'000, 7 }, { 7, 1, 1'999'999 }, false },
        { { 1, 2'000'000, 2'000'000 }, { 2'000'000, 1, 2'000'000 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (snapshotbuilder::sameIdsOnceEach (
                       c.was.size(), [&] (size_t i) { return c.was[i]; }, [&] (size_t i) { return c.now[i]; }),
                   c.same)
            << testing::PrintToString (c.was) << " " << testing::PrintToString (c.now);
}

// Positions 0..5 in two groups, {0, 2, 4} and {1, 3, 5}; the note now at
// each position stood at `was`. The first group keeps its members' order
// and ids' order; the second has two members swapped in the list.
TEST (RenamedGroupCarry, GroupsThatKeepTheirOrderCarry)
{
    const std::vector<uint32_t> reached { 0, 1, 2, 3, 4, 5 };
    const std::vector<uint32_t> rowStart { 0, 1, 2, 4, 6, 7, 8 };
    const std::vector<uint32_t> neighbours { 2, 3, 0, 4, 1, 5, 2, 3 };
    const std::vector<uint32_t> was { 0, 3, 2, 1, 4, 5 };
    const std::vector<int32_t> newIds { 10, 11, 12, 13, 14, 15 };
    const auto split = [&] (auto same, const std::vector<int32_t>& oldIds) {
        std::vector<uint32_t> solve, carry;
        snapshotbuilder::splitRenamedGroups (
            reached, rowStart, neighbours, [&] (uint32_t at) { return was[at]; }, same,
            [&] (uint32_t at) { return oldIds[was[at]]; }, [&] (uint32_t at) { return newIds[at]; }, solve, carry);
        return std::pair { solve, carry };
    };
    const std::vector<int32_t> oldIds { 10, 11, 12, 13, 14, 15 };
    const auto always = [] (uint32_t) { return true; };
    EXPECT_EQ (split (always, oldIds), (std::pair { std::vector<uint32_t> { 1, 3, 5 }, std::vector<uint32_t> { 0, 2, 4 } }));
    // A member whose solve fields changed: its group is solved again.
    EXPECT_EQ (split ([] (uint32_t at) { return at != 4; }, oldIds),
               (std::pair { std::vector<uint32_t> { 0, 1, 2, 3, 4, 5 }, std::vector<uint32_t> {} }));
    // Ids whose order the rename turns round: solved again.
    const std::vector<int32_t> turned { 14, 11, 12, 13, 10, 15 };
    EXPECT_EQ (split (always, turned), (std::pair { std::vector<uint32_t> { 0, 1, 2, 3, 4, 5 }, std::vector<uint32_t> {} }));
}
