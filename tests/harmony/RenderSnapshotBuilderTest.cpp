// The snapshot builder against a fresh whole build, on random projects of
// free notes and looped clips after thousands of random note, clip and link
// edits: every part a reader sees must be the same, bit for bit.

#include "RenderSnapshotBuilderFixture.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace Sonvale;
using namespace Sonvale::harmony;
using namespace buildertest;

TEST (RenderSnapshotBuilder, MatchesAWholeBuildAfterRandomEdits)
{
    int reused = 0, linkEdits = 0;
    int reusedInPlace = 0, inPlaceEdits = 0;
    int reusedMoves = 0, moveEdits = 0;
    int reusedFree = 0, freeEdits = 0;
    int reusedClips = 0, clipEdits = 0;
    int reusedClipNotes = 0, clipNoteEdits = 0;
    for (const uint32_t seed : { 1u, 2u, 3u })
    {
        RandomProject project (seed, seed == 3);
        RenderSnapshotBuilder builder;
        for (int step = 0; step < 1000; ++step)
        {
            const auto kind = step > 0 ? project.edit() : RandomProject::Edit::other;
            builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            const auto want = wholeBuild (project.p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
            EXPECT_EQ (got->generation, want->generation);
            if (kind == RandomProject::Edit::links)
            {
                ++linkEdits;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::inPlace)
            {
                ++inPlaceEdits;
                reusedInPlace += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::moves)
            {
                ++moveEdits;
                reusedMoves += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::freeNotes)
            {
                ++freeEdits;
                reusedFree += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::clips)
            {
                ++clipEdits;
                reusedClips += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::clipNotes)
            {
                ++clipNoteEdits;
                reusedClipNotes += builder.lastBuildReused() ? 1 : 0;
            }
        }
    }
    // Link edits keep the projected notes unless a link names an id above
    // every note's; in-place note edits keep the graph unless ids repeat.
    EXPECT_GT (reused, linkEdits / 2);
    EXPECT_GT (reusedInPlace, inPlaceEdits / 2);
    // Moves keep the graph unless a loop pass gains or loses a note, or ids repeat.
    EXPECT_GT (reusedMoves, moveEdits / 2);
    // Free notes added or deleted keep the graph unless ids repeat.
    EXPECT_GT (reusedFree, freeEdits / 2);
    // Clips added or removed, loop changes and clip notes added or deleted
    // keep the graph unless ids repeat.
    EXPECT_GT (reusedClips, clipEdits / 2);
    EXPECT_GT (reusedClipNotes, clipNoteEdits / 2);
}

// Edits that rename clip notes by rank, on a project of a few thousand
// notes (several chunks of frequencies and pages of groups, so what stays
// shared below a rename and what is written above it both show): clip notes
// drawn and erased anywhere, loop counts changed, clips added and removed,
// free notes with the next id added and the newest deleted again (every clip
// note's graph id moves by one), with link edits between; each build the
// same as a whole build.
TEST (RenderSnapshotBuilder, RenamesByRankMatchAWholeBuild)
{
    for (const uint32_t seed : { 21u, 22u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (3000);
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        std::vector<int32_t> newest; // free notes added with the next id, newest last
        RenderSnapshotBuilder builder;
        int renames = 0, reused = 0;
        for (int step = 0; step < 600; ++step)
        {
            auto& p = project.p;
            bool rename = true;
            switch (step == 0 ? -1 : pick (9))
            {
                case -1: rename = false; break;
                case 0:
                case 1:
                {
                    auto& clip = project.someClip();
                    ClipNote note;
                    // With the second seed, at times an id far above the rest
                    // (every graph id moves, and one source lies far from the
                    // others; free notes added then no longer take the next id).
                    note.id = seed == 22 && pick (8) == 0 ? 1'000'000 + step : p.nextNoteId++;
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                    note.midiNote = 50 + pick (20);
                    clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                    break;
                }
                case 2:
                {
                    auto& clip = project.someClip();
                    if (clip.notes.size() > 6)
                        clip.notes.edit().erase (clip.notes.begin() + 6 + pick (static_cast<int> (clip.notes.size()) - 6));
                    break;
                }
                case 3: project.someClip().loopCount = 1 + pick (5); break;
                case 4:
                {
                    auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
                    if (track.clips.size() > 4 && pick (2) == 0)
                        track.clips.erase (track.clips.begin() + pick (static_cast<int> (track.clips.size())));
                    else
                        track.clips.push_back (project.makeClip (5000 + step, track.id));
                    break;
                }
                case 5:
                case 6:
                {
                    Note note;
                    note.id = p.nextNoteId++;
                    note.midiNote = 48 + pick (24);
                    note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                    p.freeNotes.push_back (note);
                    newest.push_back (note.id);
                    break;
                }
                case 7:
                    // The newest free note deleted: the next id is free again.
                    if (! newest.empty())
                    {
                        const auto id = newest.back();
                        newest.pop_back();
                        std::erase_if (p.freeNotes, [id] (const Note& n) { return n.id == id; });
                        if (id + 1 == p.nextNoteId)
                            --p.nextNoteId;
                    }
                    break;
                default:
                    rename = false;
                    project.addLink (project.someEnd(), project.someEnd());
                    break;
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
            if (rename)
            {
                ++renames;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
        }
        // The renames build on what the last build kept.
        EXPECT_GT (reused, renames * 3 / 4);
    }
}

TEST (RenderSnapshotBuilder, LinkEditSharesTheProjectedNotes)
{
    RandomProject project (7, false);
    RenderSnapshotBuilder builder;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto first = builder.build (1);
    project.p.links.front().slaveHarmonic = 5;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto second = builder.build (2);
    ASSERT_TRUE (builder.lastBuildReused());
    EXPECT_EQ (first->projected.get(), second->projected.get());

    // A note changed in place or moved gets new records on the kept graph,
    // and so does a new free note; a note sharing another's id projects
    // again, and so does a new build after reset().
    project.p.tracks[1].clips[0].notes.edit()[2].velocity = 3;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto inPlace = builder.build (3);
    EXPECT_TRUE (builder.lastBuildReused());
    EXPECT_NE (inPlace->projected.get(), second->projected.get());
    project.p.freeNotes[3].startBeat += 0.5f;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto moved = builder.build (3);
    EXPECT_TRUE (builder.lastBuildReused());
    EXPECT_NE (moved->projected.get(), inPlace->projected.get());
    project.p.tracks[0].clips[1].startBeat += 4.0f; // a clip moved
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    EXPECT_NE (builder.build (3), nullptr);
    EXPECT_TRUE (builder.lastBuildReused());
    project.p.freeNotes.push_back (project.p.freeNotes.back());
    project.p.freeNotes.back().id = project.p.nextNoteId++;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto added = builder.build (3);
    EXPECT_TRUE (builder.lastBuildReused());
    ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*added, *wholeBuild (project.p, 3)));
    project.p.freeNotes.push_back (project.p.freeNotes.front()); // the same id twice
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto third = builder.build (3);
    EXPECT_FALSE (builder.lastBuildReused());
    EXPECT_NE (third->projected.get(), moved->projected.get());
    builder.reset();
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    EXPECT_NE (builder.build (4)->projected.get(), third->projected.get());
    EXPECT_FALSE (builder.lastBuildReused());
    EXPECT_EQ (builder.build (5), nullptr); // nothing taken
}

// The linked notes' neighbours kept from one build to the next follow a link
// that comes to join other notes, or becomes usable, while the number of
// links stays: a later edit of a group's master solves the whole group again.
TEST (RenderSnapshotBuilder, KeptNeighboursFollowLinksThatJoinOtherNotes)
{
    RandomProject project (7, false);
    auto& p = project.p;
    const auto id = [&p] (size_t i) { return p.freeNotes[i].id; };
    const auto link = [&p] (int32_t slave, int32_t master, int32_t slaveHarmonic) {
        HarmonicLink l;
        l.id = p.nextLinkId++;
        l.slaveNoteId = slave;
        l.masterNoteId = master;
        l.slaveHarmonic = slaveHarmonic;
        l.masterHarmonic = 2;
        return l;
    };
    RenderSnapshotBuilder builder;
    uint64_t generation = 0;
    const auto buildAndCompare = [&] (const char* what) {
        SCOPED_TRACE (what);
        ASSERT_NO_FATAL_FAILURE (expectNextBuildIsWhole (builder, p, ++generation));
    };
    // Each edited master also comes first in time in its group.
    const std::pair<size_t, float> starts[] { { 3, 0.001f }, { 2, 0.002f }, { 0, 0.003f }, { 1, 0.004f } };
    for (const auto& [at, start] : starts)
        p.freeNotes[at].startBeat = start;
    p.links = { link (id (0), id (1), 3), link (id (2), id (3), 0) };
    buildAndCompare ("first");
    p.links[1].masterHarmonic = 3; // the neighbours are made here and kept
    buildAndCompare ("ratio edit");
    p.links[0].masterNoteId = id (2); // now joins note 0 to note 2's group
    p.links[0].slaveHarmonic = 5;
    buildAndCompare ("link joins other notes");
    EXPECT_TRUE (builder.lastBuildReused());
    p.freeNotes[2].midiNote += 1; // the master: note 0 follows it
    buildAndCompare ("edit in the joined group");
    p.links[1].slaveHarmonic = 3; // becomes usable
    buildAndCompare ("link becomes usable");
    p.freeNotes[3].midiNote += 1; // now the master of notes 2 and 0
    buildAndCompare ("edit in the group the usable link makes");
    EXPECT_TRUE (builder.lastBuildReused());
}

// A new free note just before a run of starts within the tolerance splits
// the run, so two linked notes there change order: their group is solved
// again from its new first note. A deleted note joins the runs back.
TEST (RenderSnapshotBuilder, NewFreeNoteThatReordersLinkedNotes)
{
    Project p;
    const auto note = [] (int32_t id, float start, int32_t pitch) {
        Note n;
        n.id = id;
        n.startBeat = start;
        n.midiNote = pitch;
        return n;
    };
    p.freeNotes = { note (1, 1.00005f, 60), note (2, 1.0f, 67), note (4, 3.0f, 50), note (5, 2.0f, 64) };
    Track track (0);
    Clip clip;
    clip.id = 10;
    clip.trackId = 0;
    clip.lengthBeats = 8;
    clip.loopCount = 2;
    clip.loopLengthBeats = 4;
    for (int32_t n = 0; n < 3; ++n)
    {
        ClipNote c;
        c.id = 20 + n;
        c.startBeat = static_cast<float> (n);
        c.midiNote = 55 + n;
        clip.notes.edit().push_back (c);
    }
    track.clips.push_back (clip);
    p.tracks.push_back (std::move (track));
    HarmonicLink link;
    link.id = 1;
    link.slaveNoteId = 1;
    link.masterNoteId = 2;
    link.slaveHarmonic = 2;
    link.masterHarmonic = 3;
    p.links = { link };
    // A cycle that contradicts itself: the edges met first decide.
    link.id = 3;
    link.slaveNoteId = 5;
    link.masterNoteId = 2;
    link.slaveHarmonic = 5;
    link.masterHarmonic = 4;
    p.links.push_back (link);
    link.id = 4;
    link.slaveNoteId = 5;
    link.masterNoteId = 1;
    link.slaveHarmonic = 7;
    link.masterHarmonic = 4;
    p.links.push_back (link);
    link.id = 2;
    link.slaveNoteId = 21;
    link.masterNoteId = 4;
    p.links.push_back (link);

    RenderSnapshotBuilder builder;
    builder.take (p.freeNotes, p.tracks, p.links);
    ASSERT_NE (builder.build (1), nullptr);
    const auto expectWhole = [&] (uint64_t generation) {
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (generation);
        ASSERT_NE (got, nullptr);
        EXPECT_TRUE (builder.lastBuildReused());
        expectSameSnapshot (*got, *wholeBuild (p, generation));
    };
    p.freeNotes.push_back (note (30, 0.99993f, 62)); // the largest id: every clip note's graph id moves
    ASSERT_NO_FATAL_FAILURE (expectWhole (2));
    p.freeNotes.erase (p.freeNotes.begin() + 4);
    ASSERT_NO_FATAL_FAILURE (expectWhole (3));
    p.freeNotes.erase (p.freeNotes.begin() + 2); // a linked note: its link dangles
    ASSERT_NO_FATAL_FAILURE (expectWhole (4));
    p.freeNotes.insert (p.freeNotes.begin() + 1, note (4, 3.0f, 52)); // back, elsewhere in the list
    ASSERT_NO_FATAL_FAILURE (expectWhole (5));
}

// A linked free note erased and drawn again under its id in one edit (an
// undo step, a redraw): its link is the same, but its end now stands at the
// new note's place, so the new note and its partner solve linked.
TEST (RenderSnapshotBuilder, LinkedNoteErasedAndDrawnBackInOneEdit)
{
    const auto note = [] (int32_t id, float start, int32_t pitch) {
        Note n;
        n.id = id;
        n.startBeat = start;
        n.midiNote = pitch;
        return n;
    };
    struct Case
    {
        const char* name;
        int32_t slave, master;
        size_t erasedAt; // the list position of the note erased and drawn again
        float newStart;
        bool withClip; // a clip after the free notes: its graph ids move by the change of the largest id
    };
    const Case cases[] = {
        { "slave, drawn later", 2, 1, 1, 5.0f, false },
        { "slave, drawn earlier", 2, 1, 1, 0.5f, false },
        { "master, drawn later", 1, 2, 1, 5.0f, false },
        { "master at the list's end", 1, 3, 2, 2.0f, false },
        { "slave, with a clip", 2, 1, 1, 5.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Project p;
        p.freeNotes = { note (1, 1.0f, 60), note (2, 2.0f, 46), note (3, 3.0f, 52) };
        if (c.withClip)
        {
            Track track (0);
            Clip clip;
            clip.id = 10;
            clip.trackId = 0;
            clip.lengthBeats = 4;
            ClipNote n;
            n.id = 5; // below the new note's id
            n.startBeat = 1.0f;
            n.midiNote = 57;
            clip.notes.edit().push_back (n);
            track.clips.push_back (clip);
            p.tracks.push_back (std::move (track));
        }
        HarmonicLink link;
        link.id = 1;
        link.slaveNoteId = c.slave;
        link.masterNoteId = c.master;
        link.slaveHarmonic = 3;
        link.masterHarmonic = 2;
        p.links = { link };

        RenderSnapshotBuilder builder;
        builder.take (p.freeNotes, p.tracks, p.links);
        ASSERT_NE (builder.build (1), nullptr);
        auto again = p.freeNotes[c.erasedAt];
        again.startBeat = c.newStart;
        again.midiNote += 5;
        p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (c.erasedAt));
        p.freeNotes.push_back (again);
        p.freeNotes.push_back (note (9, 7.0f, 64)); // the count changes: notes came and went
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (2);
        ASSERT_NE (got, nullptr);
        EXPECT_TRUE (builder.lastBuildReused());
        expectSameSnapshot (*got, *wholeBuild (p, 2));
    }
}

// Free notes only, so no graph id moves: notes drawn after every other note
// (also into an empty project) and erased from the end.
TEST (RenderSnapshotBuilder, FreeNotesDrawnAfterEveryOtherNote)
{
    Project p;
    const auto note = [] (int32_t id, float start) {
        Note n;
        n.id = id;
        n.startBeat = start;
        n.midiNote = 60 + id;
        return n;
    };
    HarmonicLink link;
    link.id = 1;
    link.slaveNoteId = 2;
    link.masterNoteId = 1;
    link.slaveHarmonic = 3;
    link.masterHarmonic = 2;
    p.links = { link };

    RenderSnapshotBuilder builder;
    builder.take (p.freeNotes, p.tracks, p.links);
    ASSERT_NE (builder.build (1), nullptr);
    uint64_t generation = 1;
    const auto expectWhole = [&] { expectNextBuildIsWhole (builder, p, ++generation); };
    for (int32_t id = 1; id <= 4; ++id)
    {
        p.freeNotes.push_back (note (id, static_cast<float> (id)));
        ASSERT_NO_FATAL_FAILURE (expectWhole()) << "note " << id;
    }
    EXPECT_TRUE (builder.lastBuildReused());
    p.freeNotes.push_back (note (6, 9.0f));
    p.freeNotes.push_back (note (5, 8.0f));
    ASSERT_NO_FATAL_FAILURE (expectWhole());
    p.freeNotes.pop_back();
    ASSERT_NO_FATAL_FAILURE (expectWhole());
    p.freeNotes.clear();
    ASSERT_NO_FATAL_FAILURE (expectWhole());

    // Then drawn and erased anywhere, a few at a time, as a player draws.
    std::mt19937 rng (7);
    int32_t nextId = 10;
    for (int step = 0; step < 300; ++step)
    {
        const auto edits = 1 + static_cast<int> (rng() % 3);
        for (int e = 0; e < edits; ++e)
            if (p.freeNotes.size() > 3 && rng() % 3 == 0)
                p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (rng() % p.freeNotes.size()));
            else
                p.freeNotes.push_back (note (nextId++, static_cast<float> (rng() % 64) * 0.25f));
        ASSERT_NO_FATAL_FAILURE (expectWhole()) << "step " << step;
    }
}

// Free notes drawn and erased (ids above and below the largest, the note with
// the largest id among those erased), free notes, clip notes, clips and loop
// starts moved, with links made to and from the notes just changed and edits
// in place between: each snapshot equals a whole build.
TEST (RenderSnapshotBuilder, FreeNoteChangesAndMovesMatchAWholeBuild)
{
    int freeEdits = 0, reusedFree = 0, moveEdits = 0, reusedMoves = 0;
    for (const uint32_t seed : { 11u, 12u, 13u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (1500);
        auto& p = project.p;
        if (seed == 13)
        {
            // No loop passes and no link to an id above every note's: the
            // free note with the largest id sets the first graph id.
            for (auto& track : p.tracks)
                for (auto& clip : track.clips)
                    clip.loopCount = 1;
            std::erase_if (p.links, [] (const HarmonicLink& l) { return l.slaveNoteId >= 5000 || l.masterNoteId >= 5000; });
        }
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        const auto someStart = [&] {
            const auto grid = static_cast<float> (pick (64)) * 0.25f;
            switch (pick (5))
            {
                case 0: return grid + 0.00005f;
                case 1: return grid - 0.00007f;
                case 2: return grid + 0.00045f;
                default: return grid;
            }
        };
        const auto someClip = [&]() -> Clip& {
            auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
            return track.clips[static_cast<size_t> (pick (static_cast<int> (track.clips.size())))];
        };
        std::vector<int32_t> freed;
        int32_t changed = p.freeNotes.front().id;
        RenderSnapshotBuilder builder;
        for (int step = 0; step < 1500; ++step)
        {
            enum { free, move, other } kind = other;
            switch (step == 0 ? -1 : pick (11))
            {
                case 0:
                case 1:
                {
                    // Drawn: the next id, or an id erased before (below the largest).
                    Note note = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))];
                    note.id = ! freed.empty() && pick (2) == 0 ? freed.back() : p.nextNoteId++;
                    if (! freed.empty() && note.id == freed.back())
                        freed.pop_back();
                    note.startBeat = someStart();
                    note.midiNote = 48 + pick (24);
                    p.freeNotes.insert (p.freeNotes.begin() + pick (static_cast<int> (p.freeNotes.size()) + 1), note);
                    changed = note.id;
                    kind = free;
                    break;
                }
                case 2:
                case 3:
                    if (p.freeNotes.size() > 20)
                    {
                        // Erased: at times the note with the largest id.
                        auto gone = p.freeNotes.begin() + pick (static_cast<int> (p.freeNotes.size()));
                        if (pick (3) == 0)
                            gone = std::max_element (p.freeNotes.begin(), p.freeNotes.end(),
                                                     [] (const Note& a, const Note& b) { return a.id < b.id; });
                        freed.push_back (gone->id);
                        p.freeNotes.erase (gone);
                        kind = free;
                    }
                    break;
                case 4:
                {
                    auto& note = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))];
                    note.startBeat = someStart();
                    changed = note.id;
                    kind = move;
                    break;
                }
                case 5:
                    someClip().startBeat = static_cast<float> (pick (8) * 4) + (pick (4) == 0 ? 0.00005f : 0.0f);
                    kind = move;
                    break;
                case 6:
                    someClip().loopStartBeat = static_cast<float> (pick (3)) * 0.25f;
                    kind = move;
                    break;
                case 7:
                {
                    auto& clip = someClip();
                    auto& note = clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f + (pick (5) == 0 ? 0.00005f : 0.0f);
                    changed = note.id;
                    kind = move;
                    break;
                }
                case 8:
                {
                    // A link to or from the note just changed; at times its
                    // other end a clip note that has copies (so the link does too).
                    HarmonicLink link;
                    link.id = p.nextLinkId++;
                    const auto other = pick (3) == 0 ? p.tracks[0].clips[0].notes[static_cast<size_t> (pick (6))].id
                                                     : p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id;
                    link.slaveNoteId = pick (2) == 0 ? changed : other;
                    link.masterNoteId = link.slaveNoteId == changed ? other : changed;
                    link.slaveHarmonic = 1 + pick (7);
                    link.masterHarmonic = 1 + pick (6);
                    p.links.push_back (link);
                    break;
                }
                case 9:
                    // In place: a pitch.
                    p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].midiNote = 40 + pick (40);
                    break;
                case 10:
                {
                    // One erased and one drawn at once.
                    if (p.freeNotes.size() > 20)
                    {
                        freed.push_back (p.freeNotes[10].id);
                        p.freeNotes.erase (p.freeNotes.begin() + 10);
                    }
                    Note note = p.freeNotes.back();
                    note.id = p.nextNoteId++;
                    note.startBeat = someStart();
                    p.freeNotes.push_back (note);
                    changed = note.id;
                    kind = free;
                    break;
                }
                default: break;
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 1))));
            // What the edit keeps for the next one (free notes' origins and
            // positions too) is what a whole build keeps.
            RenderSnapshotBuilder whole;
            whole.take (p.freeNotes, p.tracks, p.links);
            ASSERT_NE (whole.build (1), nullptr);
            ASSERT_TRUE (builder.keptTablesMatch (whole)) << "kind " << kind;
            ASSERT_TRUE (builder.keptLinkRowsHold()) << "kind " << kind;
            if (kind == free)
            {
                ++freeEdits;
                reusedFree += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == move)
            {
                ++moveEdits;
                reusedMoves += builder.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedFree, freeEdits / 2);
    EXPECT_GT (reusedMoves, moveEdits / 2);
}

// Thousands of free notes, so the id index and start order span many runs
// and chunks: notes drawn, erased (also in long stretches, and at the first,
// the middle and the last place of the timeline and beside a bound between
// blocks of records), drawn back under their old ids and moved, each build
// against a whole one. With 12,000 the
// kept tables by position span several chunks, and stretches cross them.
TEST (RenderSnapshotBuilder, ManyFreeNotesDrawnAndErasedMatchAWholeBuild)
{
    for (const int count : { 3000, 12000 })
    {
        SCOPED_TRACE (testing::Message() << count << " notes");
        std::mt19937 rng (11);
        const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
        Project p;
        const auto note = [&] (int32_t id) {
            Note n;
            n.id = id;
            n.startBeat = static_cast<float> (pick (400)) * 0.25f;
            n.midiNote = 40 + static_cast<int> (pick (40));
            return n;
        };
        int32_t nextId = 1;
        for (int i = 0; i < count; ++i)
            p.freeNotes.push_back (note (nextId++));
        for (int i = 0; i < 200; ++i)
        {
            HarmonicLink link;
            link.id = 100000 + i;
            link.slaveNoteId = p.freeNotes[pick (p.freeNotes.size())].id;
            link.masterNoteId = p.freeNotes[pick (p.freeNotes.size())].id;
            link.slaveHarmonic = 3;
            link.masterHarmonic = 2;
            if (link.slaveNoteId != link.masterNoteId)
                p.links.push_back (link);
        }
        RenderSnapshotBuilder builder;
        std::vector<int32_t> erased;
        int reused = 0;
        for (int step = 0; step < 300; ++step)
        {
            const auto kind = pick (12);
            // The free notes in timeline order (no clips: by start, then id).
            const auto byStart = [&p] {
                std::vector<size_t> order (p.freeNotes.size());
                std::iota (order.begin(), order.end(), size_t { 0 });
                std::sort (order.begin(), order.end(), [&p] (size_t a, size_t b) {
                    const auto& x = p.freeNotes[a];
                    const auto& y = p.freeNotes[b];
                    return x.startBeat != y.startBeat ? x.startBeat < y.startBeat : x.id < y.id;
                });
                return order;
            };
            // A timeline place at an end, the middle, or either side of a
            // bound between blocks of records.
            const auto somePlace = [&] (size_t n) -> size_t {
                const auto block = Sonvale::RenderNoteRecords::chunkSize;
                switch (pick (5))
                {
                    case 0: return 0;
                    case 1: return n - 1;
                    case 2: return n / 2;
                    case 3: return std::min (n - 1, block * (1 + pick (std::max<size_t> (1, n / block))));
                    default: return std::min (n - 1, block * (1 + pick (std::max<size_t> (1, n / block))) - 1);
                }
            };
            if (kind == 10 && p.freeNotes.size() > 10)
            {
                // One erased at such a place.
                const auto order = byStart();
                const auto at = order[somePlace (order.size())];
                erased.push_back (p.freeNotes[at].id);
                p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (at));
            }
            else if (kind == 11 && p.freeNotes.size() > 10)
            {
                // One drawn just before such a place (starts lie on quarter
                // beats: an eighth below lands before every note of that start).
                const auto order = byStart();
                const auto place = somePlace (order.size());
                auto drawn = note (! erased.empty() && pick (2) == 0 ? erased.back() : nextId++);
                if (! erased.empty() && drawn.id == erased.back())
                    erased.pop_back();
                drawn.startBeat = place + 1 == order.size() && pick (2) == 0 ? p.freeNotes[order[place]].startBeat + 1.0f
                                                                              : p.freeNotes[order[place]].startBeat - 0.125f;
                p.freeNotes.insert (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (pick (p.freeNotes.size() + 1)), drawn);
            }
            else if (kind == 0 && p.freeNotes.size() > 600)
            {
                // A stretch of the list taken out.
                const auto from = pick (p.freeNotes.size() - 400);
                for (auto i = from; i < from + 300; ++i)
                    erased.push_back (p.freeNotes[i].id);
                p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (from),
                                   p.freeNotes.begin() + static_cast<std::ptrdiff_t> (from + 300));
            }
            else if (kind == 1)
            {
                // Many drawn at once, some under ids erased before.
                for (int i = 0; i < 300; ++i)
                    if (! erased.empty() && pick (2) == 0)
                    {
                        p.freeNotes.push_back (note (erased.back()));
                        erased.pop_back();
                    }
                    else
                        p.freeNotes.push_back (note (nextId++));
            }
            else if (kind == 2)
                p.freeNotes[pick (p.freeNotes.size())].startBeat = static_cast<float> (pick (400)) * 0.25f;
            else
                for (auto e = 1 + pick (3); e-- > 0;)
                    if (pick (2) == 0 && p.freeNotes.size() > 10)
                    {
                        const auto at = pick (p.freeNotes.size());
                        erased.push_back (p.freeNotes[at].id);
                        p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (at));
                    }
                    else if (! erased.empty() && pick (2) == 0)
                    {
                        p.freeNotes.push_back (note (erased.back()));
                        erased.pop_back();
                    }
                    else
                        p.freeNotes.push_back (note (nextId++));
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            reused += builder.lastBuildReused() ? 1 : 0;
            SCOPED_TRACE (testing::Message() << "step " << step << " kind " << kind);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 1))));
            RenderSnapshotBuilder whole;
            whole.take (p.freeNotes, p.tracks, p.links);
            ASSERT_NE (whole.build (1), nullptr);
            ASSERT_TRUE (builder.keptTablesMatch (whole));
        }
        EXPECT_GT (reused, 100);
    }
}

// Free notes drawn with the next id (or ids further up) and erased with the
// largest id, so the first graph id and every clip note's graph id move up
// or down, by one or by the gap down to the next largest id; mixed with
// notes drawn back under freed ids below the largest, links from the new
// notes to clip notes, their loop passes and free notes, and at times a link
// to an id above every note, which holds the first graph id where it is.
// Every build against a whole one.
TEST (RenderSnapshotBuilder, FreeNotesAtTheLargestIdMatchAWholeBuild)
{
    int moved = 0, movedReused = 0;
    for (const uint32_t seed : { 21u, 22u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (2500);
        auto& p = project.p;
        std::erase_if (p.links, [] (const HarmonicLink& l) { return l.slaveNoteId >= 5000 || l.masterNoteId >= 5000; });
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        const auto someStart = [&] { return static_cast<float> (pick (64)) * 0.25f + (pick (5) == 0 ? 0.00005f : 0.0f); };
        const auto largestFree = [&p] {
            return std::max_element (p.freeNotes.begin(), p.freeNotes.end(), [] (const Note& a, const Note& b) { return a.id < b.id; });
        };
        const auto firstClipGraphId = [] (const FrequencySnapshot& s) {
            int32_t first = INT32_MAX;
            for (const auto& n : s.notes)
                if (n.fromClipId >= 0)
                    first = std::min (first, n.id);
            return first;
        };
        const auto linkTo = [&] (int32_t from) {
            HarmonicLink link;
            link.id = p.nextLinkId++;
            const auto& clip = p.tracks[static_cast<size_t> (pick (3))].clips[static_cast<size_t> (pick (3))];
            const auto clipNote = clip.notes[static_cast<size_t> (pick (6))].id;
            switch (pick (3))
            {
                case 0: link.masterNoteId = clipNote; break;
                case 1: link.masterNoteId = projectedClipNoteId (clip.id, clipNote, 1); break;
                default: link.masterNoteId = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id; break;
            }
            link.slaveNoteId = from;
            if (pick (2) == 0)
                std::swap (link.slaveNoteId, link.masterNoteId);
            link.slaveHarmonic = 1 + pick (7);
            link.masterHarmonic = 1 + pick (6);
            if (link.slaveNoteId != link.masterNoteId)
                p.links.push_back (link);
        };
        std::vector<int32_t> freed;
        int32_t highLink = -1; // the id of the link above every note, while there is one
        RenderSnapshotBuilder builder;
        int32_t firstBefore = 0;
        for (int step = 0; step < 1200; ++step)
        {
            switch (step == 0 ? -1 : pick (12))
            {
                case 0:
                case 1:
                case 2:
                {
                    // The next id, at times a few further up.
                    Note note = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))];
                    p.nextNoteId += pick (4) == 0 ? pick (40) : 0;
                    note.id = p.nextNoteId++;
                    note.startBeat = someStart();
                    note.midiNote = 48 + pick (24);
                    p.freeNotes.insert (p.freeNotes.begin() + pick (static_cast<int> (p.freeNotes.size()) + 1), note);
                    if (pick (3) == 0)
                        linkTo (note.id);
                    break;
                }
                case 3:
                case 4:
                case 5:
                    // The largest id erased (its links stay, naming no note).
                    if (p.freeNotes.size() > 20)
                    {
                        const auto gone = largestFree();
                        freed.push_back (gone->id);
                        p.freeNotes.erase (gone);
                    }
                    break;
                case 6:
                    // Any one erased, or one drawn back under a freed id.
                    if (! freed.empty() && pick (2) == 0)
                    {
                        Note note = p.freeNotes.front();
                        note.id = freed.back();
                        freed.pop_back();
                        note.startBeat = someStart();
                        p.freeNotes.push_back (note);
                    }
                    else if (p.freeNotes.size() > 20)
                    {
                        const auto at = pick (static_cast<int> (p.freeNotes.size()));
                        freed.push_back (p.freeNotes[static_cast<size_t> (at)].id);
                        p.freeNotes.erase (p.freeNotes.begin() + at);
                    }
                    break;
                case 7:
                {
                    // One drawn with the next id and the largest erased at once.
                    if (p.freeNotes.size() > 20)
                    {
                        const auto gone = largestFree();
                        freed.push_back (gone->id);
                        p.freeNotes.erase (gone);
                    }
                    Note note = p.freeNotes.back();
                    note.id = p.nextNoteId++;
                    note.startBeat = someStart();
                    p.freeNotes.push_back (note);
                    break;
                }
                case 8:
                    linkTo (largestFree()->id);
                    break;
                case 9:
                    if (! p.links.empty())
                        p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size())));
                    break;
                case 10:
                    // A link to an id above every note comes or goes.
                    if (highLink < 0)
                    {
                        HarmonicLink link;
                        link.id = highLink = p.nextLinkId++;
                        link.slaveNoteId = p.nextNoteId + 50;
                        link.masterNoteId = p.freeNotes.front().id;
                        link.slaveHarmonic = 3;
                        link.masterHarmonic = 2;
                        p.links.push_back (link);
                    }
                    else
                    {
                        std::erase_if (p.links, [highLink] (const HarmonicLink& l) { return l.id == highLink; });
                        highLink = -1;
                    }
                    break;
                default:
                    p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].midiNote = 40 + pick (40);
                    break;
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 1))));
            const auto first = firstClipGraphId (*got);
            if (step > 0 && first != firstBefore)
            {
                ++moved;
                movedReused += builder.lastBuildReused() ? 1 : 0;
            }
            firstBefore = first;
        }
    }
    EXPECT_GT (moved, 600);
    EXPECT_GT (movedReused, moved * 3 / 4);
}

// Free notes drawn and erased at the largest id leave the shift of every clip
// note's graph id held beside the kept keys: drawn one by one, several at
// once, erased one by one and at once, and undone (the list as it was); then
// an edit of each other kind, which reads the keys with the shift written in.
// Every build against a whole one, and the kept tables against a whole build's.
TEST (RenderSnapshotBuilder, TopIdFreeNoteEditsThenOtherEditsMatchAWholeBuild)
{
    struct Then
    {
        const char* name;
        void (*edit) (Project&);
    };
    const Then thens[] = {
        { "a free note moved", [] (Project& p) { p.freeNotes[5].startBeat += 1.5f; } },
        { "a clip moved", [] (Project& p) { p.tracks[0].clips[1].startBeat += 2.0f; } },
        { "a clip note's pitch", [] (Project& p) { p.tracks[1].clips[0].notes.edit()[2].midiNote += 3; } },
        { "a link's ratio", [] (Project& p) { p.links[3].slaveHarmonic += 1; } },
        { "a clip note drawn", [] (Project& p) {
             auto n = p.tracks[1].clips[1].notes[0];
             n.id = p.nextNoteId++;
             n.startBeat += 0.125f;
             p.tracks[1].clips[1].notes.edit().push_back (n);
         } },
        { "the top note linked to a clip note", [] (Project& p) {
             const auto top = std::max_element (p.freeNotes.begin(), p.freeNotes.end(),
                                                [] (const Note& a, const Note& b) { return a.id < b.id; });
             p.links.push_back ({ p.nextLinkId++, top->id, p.tracks[2].clips[0].notes[1].id, 5, 4, 0 });
         } },
        { "the top note erased with a link to it", [] (Project& p) {
             auto top = std::max_element (p.freeNotes.begin(), p.freeNotes.end(),
                                          [] (const Note& a, const Note& b) { return a.id < b.id; });
             p.links.push_back ({ p.nextLinkId++, p.tracks[0].clips[0].notes[3].id, top->id, 7, 4, 0 });
             p.freeNotes.erase (top);
         } },
    };
    for (const auto& then : thens)
    {
        SCOPED_TRACE (then.name);
        RandomProject project (41, false);
        auto& p = project.p;
        // No link names an id above every note's (that would hold the first graph id).
        std::erase_if (p.links, [] (const HarmonicLink& l) { return l.slaveNoteId >= 5000 || l.masterNoteId >= 5000; });
        RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        bool held = false;
        const auto step = [&] (const char* what) {
            SCOPED_TRACE (what);
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (++generation);
            ASSERT_NE (got, nullptr);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
            ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, p));
            held = held || builder.clipKeyShiftHeld();
        };
        const auto drawTop = [&] (int n) {
            for (int i = 0; i < n; ++i)
            {
                auto note = p.freeNotes[static_cast<size_t> (i * 7 % 30)];
                note.id = p.nextNoteId++;
                note.startBeat += 0.75f + static_cast<float> (i);
                note.midiNote = 50 + i;
                p.freeNotes.push_back (note);
            }
        };
        const auto eraseTop = [&] (int n) {
            for (int i = 0; i < n; ++i)
                p.freeNotes.erase (std::max_element (p.freeNotes.begin(), p.freeNotes.end(),
                                                     [] (const Note& a, const Note& b) { return a.id < b.id; }));
        };
        ASSERT_NO_FATAL_FAILURE (step ("whole"));
        for (int i = 0; i < 3; ++i)
        {
            drawTop (1);
            ASSERT_NO_FATAL_FAILURE (step ("drawn at the top"));
        }
        EXPECT_TRUE (builder.clipKeyShiftHeld());
        eraseTop (1);
        drawTop (1);
        ASSERT_NO_FATAL_FAILURE (step ("the top erased and one drawn above it"));
        drawTop (3);
        ASSERT_NO_FATAL_FAILURE (step ("three drawn at once"));
        const auto beforeErasures = p.freeNotes;
        eraseTop (1);
        ASSERT_NO_FATAL_FAILURE (step ("the top erased"));
        eraseTop (2);
        ASSERT_NO_FATAL_FAILURE (step ("the two at the top erased at once"));
        p.freeNotes = beforeErasures;
        ASSERT_NO_FATAL_FAILURE (step ("the erasures undone"));
        EXPECT_TRUE (builder.lastBuildReused());
        // The next edit starts from the shift held.
        EXPECT_TRUE (builder.clipKeyShiftHeld());
        then.edit (p);
        ASSERT_NO_FATAL_FAILURE (step (then.name));
        drawTop (1);
        ASSERT_NO_FATAL_FAILURE (step ("drawn at the top after it"));
        EXPECT_TRUE (held);
    }
}
