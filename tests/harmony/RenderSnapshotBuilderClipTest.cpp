// The snapshot builder's clip path against a fresh whole build: clip notes
// drawn and erased, loop counts and regions changed, clips taken over, one
// edit at a time and in long runs, beside link edits.

#include "RenderSnapshotBuilderFixture.h"

#include <gtest/gtest.h>

#include "support/NarrowWords.h"

using namespace Sonvale;
using namespace Sonvale::harmony;
using namespace buildertest;

// Clip changes on a project of a few thousand notes, as the clip path takes
// them: clip notes drawn at any rank (some copies of other clips' notes, some
// with ids far above the rest) and erased, loop counts changed, loop regions
// shifted, clips added and removed, with links to and from clip notes and
// their passes; between them edits that leave the kept graph nodes patched
// or renamed (free notes with the next id, clips moved), so the next clip
// change starts from those. Each build the same as a whole build.
TEST (RenderSnapshotBuilder, ClipChangesMatchAWholeBuild)
{
    for (const uint32_t seed : { 31u, 32u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (3000);
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        RenderSnapshotBuilder builder;
        int clipEdits = 0, reused = 0;
        for (int step = 0; step < 700; ++step)
        {
            auto& p = project.p;
            bool clipEdit = true;
            switch (step == 0 ? -1 : pick (12))
            {
                case -1: clipEdit = false; break;
                case 0:
                case 1:
                {
                    auto& clip = project.someClip();
                    ClipNote note;
                    note.id = pick (10) == 0 ? 2'000'000 + step : p.nextNoteId++;
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f + (pick (6) == 0 ? 0.00005f : 0.0f);
                    note.lengthBeats = 0.25f * static_cast<float> (1 + pick (4));
                    note.midiNote = 50 + pick (20);
                    if (pick (5) == 0)
                        note.sourceNoteId = project.someClip().notes[static_cast<size_t> (pick (6))].id;
                    if (pick (8) == 0)
                        note.editDetails().lyrics = "la"; // a whole note renamed along
                    clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                    if (pick (3) == 0)
                        project.addLink (note.id, project.someEnd());
                    break;
                }
                case 2:
                case 3:
                {
                    auto& clip = project.someClip();
                    if (clip.notes.size() > 6)
                        clip.notes.edit().erase (clip.notes.begin() + 6 + pick (static_cast<int> (clip.notes.size()) - 6));
                    break;
                }
                case 4: project.someClip().loopCount = 1 + pick (6); break;
                case 5: project.someClip().loopStartBeat = static_cast<float> (pick (4)) * 0.25f; break;
                case 6:
                {
                    auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
                    if (track.clips.size() > 4 && pick (2) == 0)
                        track.clips.erase (track.clips.begin() + pick (static_cast<int> (track.clips.size())));
                    else
                        track.clips.push_back (project.makeClip (7000 + step, track.id));
                    break;
                }
                case 7:
                {
                    // A link from a clip note or one of its passes to another.
                    const auto& clip = project.someClip();
                    const auto& note = clip.notes[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                    const auto end = pick (2) == 0 ? note.id : projectedClipNoteId (clip.id, note.id, 1 + pick (2));
                    if (pick (2) == 0)
                        project.addLink (end, project.someEnd());
                    else
                        project.addLink (project.someEnd(), end);
                    clipEdit = false;
                    break;
                }
                case 8:
                    if (! p.links.empty())
                        p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size())));
                    clipEdit = false;
                    break;
                case 9:
                {
                    // A free note with the next id: every clip note's graph id moves.
                    Note note;
                    note.id = p.nextNoteId++;
                    note.midiNote = 48 + pick (24);
                    note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                    p.freeNotes.push_back (note);
                    clipEdit = false;
                    break;
                }
                case 10:
                    // A clip moved along its track: graph ids renamed on the same nodes.
                    project.someClip().startBeat = static_cast<float> (pick (8) * 4);
                    clipEdit = false;
                    break;
                default:
                {
                    // Two clips changed at once.
                    project.someClip().loopCount = 1 + pick (4);
                    auto& clip = project.someClip();
                    if (clip.notes.size() > 6)
                        clip.notes.edit().erase (clip.notes.begin() + pick (static_cast<int> (clip.notes.size())));
                    break;
                }
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
            if (clipEdit)
            {
                ++clipEdits;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
        }
        // The clip changes build on what the last build kept.
        EXPECT_GT (reused, clipEdits * 3 / 4);
    }
}

// The clips a clip change took over, edited again: their notes rewritten as
// they were (a new revision, the same notes), fields the projection does not
// read, clip notes changed in place or moved, clip notes drawn and erased in
// the same clip or the one beside it, an earlier copy put back as undo does,
// free notes drawn between. The kept copies of those clips are what every
// later compare reads. Each build the same as a whole build; the edits that
// change nothing keep the projected notes.
TEST (RenderSnapshotBuilder, ClipsTakenOverByAClipChangeCompareAsTheyAre)
{
    for (const uint32_t seed : { 51u, 52u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (3000);
        auto& p = project.p;
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        // Two neighbouring clips of one track take most edits.
        auto& track = p.tracks[1];
        const auto clipAt = [&] { return &track.clips[static_cast<size_t> (2 + pick (2))]; };
        std::optional<Clip> saved;
        RenderSnapshotBuilder builder;
        builder.take (p.freeNotes, p.tracks, p.links);
        auto last = builder.build (1);
        int clipChanges = 0, reused = 0;
        for (int step = 0; step < 400; ++step)
        {
            auto& clip = *clipAt();
            auto& notes = clip.notes;
            bool nothing = false; // the timeline stays as it is
            bool clipChange = false;
            switch (pick (11))
            {
                case 0:
                case 1:
                {
                    ClipNote note;
                    note.id = p.nextNoteId++;
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                    note.midiNote = 50 + pick (20);
                    if (pick (4) == 0)
                        note.editDetails().lyrics = "la";
                    notes.edit().insert (notes.begin() + pick (static_cast<int> (notes.size()) + 1), note);
                    clipChange = true;
                    break;
                }
                case 2:
                    if (notes.size() > 6)
                        notes.edit().erase (notes.begin() + pick (static_cast<int> (notes.size())));
                    clipChange = true;
                    break;
                case 3:
                    clip.loopCount = 1 + pick (4);
                    clipChange = true;
                    break;
                case 4: (void) notes.edit(); nothing = true; break; // a new revision of the same notes
                case 5:
                    clip.name = clip.name == "a" ? "b" : "a"; // not read by the projection
                    nothing = true;
                    break;
                case 6:
                {
                    auto& note = notes.edit()[static_cast<size_t> (pick (static_cast<int> (notes.size())))];
                    if (pick (2) == 0)
                        note.velocity = 1 + pick (127);
                    else
                        note.editDetails().lyrics = note.details().lyrics.isEmpty() ? "lo" : "";
                    break;
                }
                case 7:
                    notes.edit()[static_cast<size_t> (pick (static_cast<int> (notes.size())))].startBeat
                        = static_cast<float> (pick (8)) * 0.25f;
                    break;
                case 8:
                    // A copy of the clip as it was put back, with its notes' revision then.
                    if (! saved)
                        saved = clip;
                    else
                    {
                        for (auto& c : track.clips)
                            if (c.id == saved->id)
                                c = *saved;
                        saved.reset();
                    }
                    break;
                case 9:
                {
                    Note note;
                    note.id = p.nextNoteId++;
                    note.midiNote = 48 + pick (24);
                    note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                    p.freeNotes.push_back (note);
                    break;
                }
                default:
                    // Both clips at once.
                    track.clips[2].loopCount = 1 + pick (4);
                    if (track.clips[3].notes.size() > 6)
                        track.clips[3].notes.edit().pop_back();
                    clipChange = true;
                    break;
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            auto got = builder.build (static_cast<uint64_t> (step + 2));
            ASSERT_NE (got, nullptr);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 2))));
            // What the edit keeps for the next one is what a whole build keeps.
            ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, p));
            if (nothing)
            {
                EXPECT_TRUE (builder.lastBuildReused());
                EXPECT_EQ (got->projected.get(), last->projected.get());
            }
            if (clipChange)
            {
                ++clipChanges;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
            last = std::move (got);
        }
        EXPECT_GT (reused, clipChanges * 3 / 4);
    }
}

// Clip notes drawn with the next id (the largest timeline id, every later
// clip note's graph id moves) and erased again, mostly the largest first,
// among loop count changes: the largest id left after a departure held it
// is told by the kept list of the largest ones.
TEST (RenderSnapshotBuilder, ClipNotesAtTheLargestIdMatchAWholeBuild)
{
    for (const uint32_t seed : { 61u, 62u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (3000);
        auto& p = project.p;
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        const auto someClip = [&]() -> Clip& {
            auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
            return track.clips[static_cast<size_t> (pick (static_cast<int> (track.clips.size())))];
        };
        // Above every id a link names, so the largest note id sets the first graph id.
        p.nextNoteId = std::max (p.nextNoteId, 10000);
        std::vector<std::pair<int, int>> drawn; // (clip id, note id), oldest first
        const auto erase = [&] (size_t which) {
            const auto [clipId, noteId] = drawn[which];
            drawn.erase (drawn.begin() + static_cast<std::ptrdiff_t> (which));
            for (auto& track : p.tracks)
                for (auto& clip : track.clips)
                    if (clip.id == clipId)
                    {
                        auto& notes = clip.notes.edit();
                        notes.erase (std::find_if (notes.begin(), notes.end(), [id = noteId] (const ClipNote& n) { return n.id == id; }));
                    }
        };
        RenderSnapshotBuilder builder;
        builder.take (p.freeNotes, p.tracks, p.links);
        ASSERT_NE (builder.build (1), nullptr);
        int reused = 0;
        for (int step = 0; step < 200; ++step)
        {
            const auto kind = pick (8);
            if (kind < 3 || drawn.empty())
            {
                auto& clip = someClip();
                ClipNote note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (pick (16)) * 0.25f;
                note.midiNote = 50 + pick (20);
                clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                drawn.emplace_back (clip.id, note.id);
            }
            else if (kind < 6)
                erase (drawn.size() - 1); // the largest id
            else if (kind == 6)
                erase (static_cast<size_t> (pick (static_cast<int> (drawn.size()))));
            else
                someClip().loopCount = 1 + pick (4);
            builder.take (p.freeNotes, p.tracks, p.links);
            auto got = builder.build (static_cast<uint64_t> (step + 2));
            ASSERT_NE (got, nullptr);
            reused += builder.lastBuildReused() ? 1 : 0;
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 2))));
            ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, p));
        }
        EXPECT_GT (reused, 150);
    }
}

// The same on projects large enough that the full build's stages and its
// bookkeeping run on several threads at once.
TEST (RenderSnapshotBuilderConcurrency, LargeProjectsMatchAWholeBuildAfterEdits)
{
    for (const uint32_t seed : { 4u, 5u })
    {
        RandomProject project (seed, seed == 5);
        project.copyClipsUntil (20000);
        RenderSnapshotBuilder builder;
        int reused = 0, reusedClips = 0;
        for (int step = 0; step < 20; ++step)
        {
            const auto kind = step > 0 ? project.edit() : RandomProject::Edit::other;
            builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            ASSERT_GE (got->notes.size(), 16384u);
            reused += builder.lastBuildReused() ? 1 : 0;
            if (kind == RandomProject::Edit::clips || kind == RandomProject::Edit::clipNotes)
                reusedClips += builder.lastBuildReused() ? 1 : 0;
            const auto want = wholeBuild (project.p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        }
        // What the full build kept is what the later edits build on.
        EXPECT_GT (reused, 2);
        // Without repeated ids, clip edits build on it too (side by side there).
        if (seed == 4)
        {
            EXPECT_GT (reusedClips, 0);
        }
    }
}

// Clip changes one after another on a project large enough that the clip
// path's tasks run side by side: each builds on the per-note tables, places
// and instances the last one brought along, and so do the clip moves, clip
// note edits in place (both on the clip changed last) and free notes added
// between them.
static void clipChangesInARowMatchAWholeBuild()
{
    RandomProject project (41, false);
    project.copyClipsUntil (20000);
    std::mt19937 rng (41);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    RenderSnapshotBuilder builder;
    int clipEdits = 0, reused = 0;
    int lastChanged = -1; // the id of the clip changed last
    for (int step = 0; step < 80; ++step)
    {
        auto& p = project.p;
        // Runs of clip changes, now and then another edit between them.
        const int kind = step == 0 ? -1 : (step % 3 == 2 ? 6 + pick (3) : pick (6));
        Clip* changed = nullptr;
        for (auto& track : p.tracks)
            for (auto& c : track.clips)
                if (c.id == lastChanged && kind >= 6)
                    changed = &c;
        auto& clip = changed != nullptr ? *changed : project.someClip();
        if (kind >= 0 && kind < 6 && kind != 4)
            lastChanged = clip.id;
        switch (kind)
        {
            case -1: break;
            case 0:
            {
                ClipNote note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                note.lengthBeats = 0.25f * static_cast<float> (1 + pick (4));
                note.midiNote = 50 + pick (20);
                clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                if (pick (2) == 0)
                    project.addLink (note.id, project.someEnd());
                break;
            }
            case 1:
                if (clip.notes.size() > 6)
                    clip.notes.edit().erase (clip.notes.begin() + 6 + pick (static_cast<int> (clip.notes.size()) - 6));
                break;
            case 2: clip.loopCount = 1 + pick (6); break;
            case 3: clip.loopStartBeat = static_cast<float> (pick (4)) * 0.25f; break;
            case 4:
            {
                auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
                if (track.clips.size() > 4 && pick (2) == 0)
                    track.clips.erase (track.clips.begin() + pick (static_cast<int> (track.clips.size())));
                else
                    track.clips.push_back (project.makeClip (7000 + step, track.id));
                break;
            }
            case 5:
                // Two clips at once, far apart in the projection's order.
                clip.loopCount = 1 + pick (4);
                p.tracks.back().clips.back().loopCount = 1 + pick (4);
                break;
            case 6: clip.startBeat = static_cast<float> (pick (8) * 4); break; // moved: renamed on the same nodes
            case 7: clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))].midiNote = 40 + pick (40); break;
            default:
            {
                Note note;
                note.id = p.nextNoteId++;
                note.midiNote = 48 + pick (24);
                note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                p.freeNotes.push_back (note);
                break;
            }
        }
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        ASSERT_GE (got->notes.size(), 16384u);
        const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
        SCOPED_TRACE (testing::Message() << "step " << step << " edit " << kind);
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, p));
        if (kind >= 0 && kind < 6)
        {
            ++clipEdits;
            reused += builder.lastBuildReused() ? 1 : 0;
        }
    }
    // The clip changes build on what the last build kept.
    EXPECT_GT (reused, clipEdits * 3 / 4);
}

TEST (RenderSnapshotBuilderConcurrency, ClipChangesInARowMatchAWholeBuild)
{
    clipChangesInARowMatchAWholeBuild();
}

// The same edits through the passes a processor without 32-byte words takes.
TEST (RenderSnapshotBuilderConcurrency, ClipChangesInARowMatchAWholeBuildWithNarrowWords)
{
    const zibrotest::NarrowWords narrow;
    clipChangesInARowMatchAWholeBuild();
}

// Loop settings of one clip at a time changed again and again: counts up and
// down (to one pass and back, and below one), no passes at all (no length)
// and back, the loop window moved and resized, on the first clip of the
// timeline, the last one and any other, with links on the changed clip's
// notes and on their passes. Every build is a whole build's, kept tables
// too, on a project whose clip path runs its tasks one after another and on
// one large enough to run them side by side. Once more with no link naming a
// pass (so the walk after each change finds every link by the notes it
// reaches), links added between the changed clip's notes and another clip's
// as well.
TEST (RenderSnapshotBuilderConcurrency, LoopChangesInARowMatchAWholeBuild)
{
    // resets: every few steps the builder starts again (a whole build), so
    // loop changes come right after one, then after another loop change.
    const struct
    {
        size_t size;
        bool noPassLinks;
        bool resets = false;
    } cases[] = { { 3000, false }, { 20000, false }, { 20000, true }, { 3000, false, true }, { 20000, false, true } };
    for (const auto [size, noPassLinks, resets] : cases)
    {
        RandomProject project (53, false);
        project.copyClipsUntil (size);
        auto& p = project.p;
        if (noPassLinks)
            std::erase_if (p.links, [] (const HarmonicLink& link) { return link.slaveNoteId < 0 || link.masterNoteId < 0; });
        // The first clip starts the timeline, the last one ends it.
        p.tracks.front().clips.front().startBeat = 0.0f;
        p.tracks.back().clips.back().startBeat = 200.0f;
        std::mt19937 rng (53 + static_cast<uint32_t> (size));
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        RenderSnapshotBuilder builder;
        int loopEdits = 0, reused = 0;
        const int steps = size > 10000 ? 60 : 300;
        for (int step = 0; step < steps; ++step)
        {
            // A whole build of the project so far, then this step's edit.
            if (resets && step % 4 == 1)
            {
                builder.reset();
                builder.take (p.freeNotes, p.tracks, p.links);
                ASSERT_NE (builder.build (static_cast<uint64_t> (step) << 20), nullptr);
            }
            const int where = pick (4);
            auto& clip = where == 0 ? p.tracks.front().clips.front() : where == 1 ? p.tracks.back().clips.back() : project.someClip();
            const int kind = step == 0 ? -1 : pick (8);
            switch (kind)
            {
                case -1: break;
                case 0: clip.loopCount = std::min (12, clip.loopCount + 1 + pick (4)); break;
                case 1: clip.loopCount = std::max (-1, clip.loopCount - 1 - pick (4)); break;
                case 2: clip.loopCount = clip.loopCount == 1 ? 8 : 1; break;
                case 3: clip.lengthBeats = clip.lengthBeats > 0.0f ? 0.0f : 8.0f; break;
                case 4: clip.loopStartBeat = static_cast<float> (pick (6)) * 0.25f; break;
                case 5: clip.loopLengthBeats = 0.5f * static_cast<float> (pick (7)); break;
                default:
                {
                    // A link on one of the clip's notes or passes, and its count changed too.
                    const auto& note = clip.notes[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                    const auto end = pick (2) == 0 || noPassLinks ? note.id : projectedClipNoteId (clip.id, note.id, 1 + pick (4));
                    const auto& other = project.someClip().notes;
                    auto otherEnd = noPassLinks && pick (2) == 0 ? other[static_cast<size_t> (pick (static_cast<int> (other.size())))].id
                                                                 : project.someEnd();
                    while (noPassLinks && otherEnd < 0)
                        otherEnd = project.someEnd();
                    if (pick (2) == 0)
                        project.addLink (end, otherEnd);
                    else
                        project.addLink (otherEnd, end);
                    clip.loopCount = 1 + pick (8);
                    break;
                }
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "size " << size << " step " << step << " edit " << kind << " clip " << clip.id
                                             << (resets ? " resets" : ""));
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
            ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, p));
            if (kind >= 0)
            {
                ++loopEdits;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
        }
        // The loop changes build on what the last build kept.
        EXPECT_GT (reused, loopEdits * 3 / 4) << "size " << size;
    }
}

// Clip changes in a row with link edits between them (ratios, links dropped
// and added, a chain of links in scrambled order that clip notes reach),
// clip moves and free notes drawn, on a project large enough that the clip
// path's tasks run side by side: each edit reads the link ends and
// neighbours the last one left, and every build equals a whole build.
TEST (RenderSnapshotBuilderConcurrency, ClipChangesBetweenLinkEditsMatchAWholeBuild)
{
    RandomProject project (43, false);
    project.copyClipsUntil (20000);
    auto& p = project.p;
    std::mt19937 rng (43);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    for (int i = 0; i < 40; ++i)
        project.addFreeNote();
    const auto chainFrom = p.links.size();
    for (size_t i = 40; i + 1 < 80; ++i)
    {
        project.addLink (p.freeNotes[i + 1].id, p.freeNotes[i].id);
        p.links.back().slaveHarmonic = 1 + pick (7);
    }
    std::shuffle (p.links.begin() + static_cast<std::ptrdiff_t> (chainFrom), p.links.end(), rng);
    const auto chainNote = [&] { return p.freeNotes[static_cast<size_t> (40 + pick (40))].id; };
    // Half the clips reach the chain through their second note.
    for (const auto& track : p.tracks)
        for (const auto& clip : track.clips)
            if (pick (2) == 0)
            {
                project.addLink (clip.notes[1].id, chainNote());
                p.links.back().slaveHarmonic = 1 + pick (7);
            }

    RenderSnapshotBuilder builder;
    int clipEdits = 0, reused = 0;
    for (int step = 0; step < 60; ++step)
    {
        const bool clipEdit = step % 2 == 1;
        const int kind = step == 0 ? -1 : pick (clipEdit ? 4 : 6);
        if (clipEdit)
        {
            auto& clip = project.someClip();
            switch (kind)
            {
                case 0:
                {
                    ClipNote note;
                    note.id = p.nextNoteId++;
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                    note.lengthBeats = 0.25f * static_cast<float> (1 + pick (4));
                    note.midiNote = 50 + pick (20);
                    clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                    if (pick (2) == 0)
                        project.addLink (note.id, pick (2) == 0 ? chainNote() : project.someEnd());
                    break;
                }
                case 1:
                    if (clip.notes.size() > 6)
                        clip.notes.edit().erase (clip.notes.begin() + 6 + pick (static_cast<int> (clip.notes.size()) - 6));
                    else
                        clip.loopCount = 1 + pick (6);
                    break;
                case 2: clip.loopStartBeat = clip.loopStartBeat == 0.0f ? 0.25f : 0.0f; break; // the same count of notes
                default: clip.loopCount = 1 + pick (6); break;
            }
        }
        else
            switch (kind)
            {
                case -1: break;
                case 0:
                {
                    // A ratio edit: the same ends, another ratio (or none usable).
                    auto& link = p.links[static_cast<size_t> (pick (static_cast<int> (p.links.size())))];
                    link.slaveHarmonic = pick (8) == 0 ? 0 : 1 + pick (7);
                    link.masterHarmonic = 1 + pick (6);
                    link.octaveTranspose = pick (3) - 1;
                    break;
                }
                case 1: p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size()))); break;
                case 2: project.addLink (project.someEnd(), pick (2) == 0 ? chainNote() : project.someEnd()); break;
                case 3: project.someClip().startBeat = static_cast<float> (pick (8) * 4); break;
                case 4: project.addFreeNote(); break;
                default:
                    // Two ratio edits and a clip change in one take.
                    for (int n = 0; n < 2; ++n)
                        p.links[static_cast<size_t> (pick (static_cast<int> (p.links.size())))].masterHarmonic = 1 + pick (6);
                    project.someClip().loopCount = 1 + pick (6);
                    break;
            }
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        ASSERT_GE (got->notes.size(), 16384u);
        const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
        SCOPED_TRACE (testing::Message() << "step " << step << " edit " << kind << (clipEdit ? " (clip)" : ""));
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        if (clipEdit)
        {
            ++clipEdits;
            reused += builder.lastBuildReused() ? 1 : 0;
        }
    }
    // The clip changes build on what the last build kept.
    EXPECT_GT (reused, clipEdits * 3 / 4);
}

// Clip changes whose walk meets a cycle of links inside a clip whose ratios
// cannot all hold, and a clip whose every note hangs on one free note of a
// chain (one wide group the walk takes at once), with clip notes as masters
// of free notes too: each build against a whole build.
TEST (RenderSnapshotBuilderConcurrency, ClipChangesThroughCyclesAndWideGroupsMatchAWholeBuild)
{
    RandomProject project (47, false);
    project.copyClipsUntil (20000);
    auto& p = project.p;
    std::mt19937 rng (47);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    const auto clipAt = [&p] (size_t track, size_t clip) -> Clip& { return p.tracks[track].clips[clip]; };
    const auto link = [&] (int32_t slave, int32_t master) {
        project.addLink (slave, master);
        p.links.back().slaveHarmonic = 1 + pick (7);
    };
    // The cycle: each of the first notes slave of the one before, the first of the last.
    const auto cycle = [&] (const Clip& clip) {
        const auto n = std::min<size_t> (clip.notes.size(), 5);
        for (size_t i = 0; i + 1 < n; ++i)
            link (clip.notes[i + 1].id, clip.notes[i].id);
        link (clip.notes[0].id, clip.notes[n - 1].id);
    };
    cycle (clipAt (0, 4));
    cycle (clipAt (2, 7));
    const auto hub = p.freeNotes[5].id; // in the constructor's chain of free notes
    for (const auto& note : clipAt (1, 5).notes)
        link (note.id, hub);
    link (p.freeNotes[31].id, clipAt (1, 5).notes[2].id);
    link (p.freeNotes[32].id, clipAt (0, 4).notes[1].id);

    RenderSnapshotBuilder builder;
    int reused = 0;
    for (int step = 0; step < 40; ++step)
    {
        const int kind = step == 0 ? -1 : pick (7);
        auto& cycled = clipAt (pick (2) == 0 ? 0 : 2, pick (2) == 0 ? 4 : 7);
        auto& wide = clipAt (1, 5);
        switch (kind)
        {
            case -1: break;
            case 0:
            case 1:
            {
                // A note drawn into the cycle or onto the hub.
                auto& clip = kind == 0 ? cycled : wide;
                ClipNote note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                note.lengthBeats = 0.25f * static_cast<float> (1 + pick (4));
                note.midiNote = 50 + pick (20);
                const auto at = clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1);
                clip.notes.edit().insert (at, note);
                if (kind == 0)
                {
                    link (note.id, clip.notes[0].id);
                    link (clip.notes[1].id, note.id);
                }
                else
                    link (note.id, hub);
                break;
            }
            case 2:
                // A note erased (at times one the cycle runs through).
                if (auto& clip = pick (2) == 0 ? cycled : wide; clip.notes.size() > 3)
                    clip.notes.edit().erase (clip.notes.begin() + 1 + pick (static_cast<int> (clip.notes.size()) - 1));
                break;
            case 3: (pick (2) == 0 ? cycled : wide).loopCount = 1 + pick (6); break;
            case 4: wide.loopStartBeat = wide.loopStartBeat == 0.0f ? 0.25f : 0.0f; break;
            case 5:
            {
                // A ratio of the newest links (the cycles and the hub's) changed, then a clip change.
                auto& edited = p.links[p.links.size() - 1 - static_cast<size_t> (pick (std::min (20, static_cast<int> (p.links.size()))))];
                edited.slaveHarmonic = 1 + pick (7);
                edited.masterHarmonic = 1 + pick (7);
                cycled.loopCount = 1 + pick (6);
                break;
            }
            default:
                cycled.startBeat = static_cast<float> (pick (8) * 4); // a clip moved
                break;
        }
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        ASSERT_GE (got->notes.size(), 16384u);
        const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
        SCOPED_TRACE (testing::Message() << "step " << step << " edit " << kind);
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        reused += step > 0 && builder.lastBuildReused() ? 1 : 0;
    }
    EXPECT_GT (reused, 30);
}

// Loop and note edits of one clip among tracks whose clips play at the same
// beats (so its instances lie between the other tracks' and every edit
// leaves the kept nodes in many short runs between them): loop counts up and
// down, loop regions moved and resized, notes drawn and erased, clips moved,
// with links between clip notes of different tracks, their passes and free
// notes. Each build the same as a whole build, kept tables too.
TEST (RenderSnapshotBuilder, LoopEditsAmongInterleavedTracksMatchAWholeBuild)
{
    std::mt19937 rng (57);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    Project p;
    for (int i = 0; i < 8; ++i)
    {
        Note note;
        note.id = p.nextNoteId++;
        note.midiNote = 48 + i;
        note.startBeat = static_cast<float> (i * 4);
        p.freeNotes.push_back (note);
    }
    for (int t = 0; t < 6; ++t)
    {
        Track track (t);
        for (int c = 0; c < 8; ++c)
        {
            Clip clip;
            clip.id = 100 * (t + 1) + c;
            clip.trackId = t;
            clip.startBeat = static_cast<float> (c * 8);
            clip.lengthBeats = 8;
            clip.loopCount = 4;
            clip.loopLengthBeats = 2;
            for (int n = 0; n < 12; ++n)
            {
                ClipNote note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (n) * 0.125f + 0.03125f * static_cast<float> (t);
                note.lengthBeats = 0.25f;
                note.midiNote = 50 + (n * 5 + t) % 24;
                clip.notes.edit().push_back (note);
            }
            track.clips.push_back (std::move (clip));
        }
        p.tracks.push_back (std::move (track));
    }
    const auto someClip = [&]() -> Clip& {
        auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
        return track.clips[static_cast<size_t> (pick (static_cast<int> (track.clips.size())))];
    };
    // A clip note, one of its passes or a free note.
    const auto someEnd = [&] {
        const auto& clip = someClip();
        const auto& note = clip.notes[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
        switch (pick (5))
        {
            case 0: return projectedClipNoteId (clip.id, note.id, 1 + pick (2));
            case 1: return p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id;
            default: return note.id;
        }
    };
    int32_t linkId = 1;
    for (int l = 0; l < 200; ++l)
        p.links.push_back ({ linkId++, someEnd(), someEnd(), 1 + pick (7), 1 + pick (7), 0 });

    RenderSnapshotBuilder builder;
    int clipEdits = 0, reused = 0;
    for (int step = 0; step < 1500; ++step)
    {
        auto& clip = someClip();
        const int kind = step == 0 ? -1 : pick (8);
        switch (kind)
        {
            case -1: break;
            case 0:
            case 1: clip.loopCount = 1 + pick (8); break;
            case 2: clip.loopStartBeat = static_cast<float> (pick (4)) * 0.25f; break;
            case 3: clip.loopLengthBeats = 1.0f + static_cast<float> (pick (4)) * 0.5f; break;
            case 4:
            {
                ClipNote note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (pick (16)) * 0.125f;
                note.lengthBeats = 0.25f;
                note.midiNote = 50 + pick (20);
                clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                if (pick (2) == 0)
                    p.links.push_back ({ linkId++, note.id, someEnd(), 3, 2, 0 });
                break;
            }
            case 5:
                if (clip.notes.size() > 4)
                    clip.notes.edit().erase (clip.notes.begin() + pick (static_cast<int> (clip.notes.size())));
                break;
            case 6:
                if (! p.links.empty() && pick (2) == 0)
                    p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size())));
                clip.loopCount = 1 + pick (8);
                break;
            default: clip.startBeat = static_cast<float> (pick (8) * 8); break; // a clip moved
        }
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
        SCOPED_TRACE (testing::Message() << "step " << step << " edit " << kind);
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, p));
        if (kind >= 0 && kind < 7)
        {
            ++clipEdits;
            reused += builder.lastBuildReused() ? 1 : 0;
        }
    }
    // The clip changes build on what the last build kept.
    EXPECT_GT (reused, clipEdits * 3 / 4);
}

// A free note that names a clip (as a note copied out of a clip's
// projection can) takes a clip note's graph id in a whole build: clip edits
// beside it, the first after a full build and later ones, build as a whole
// build does, and the clip path takes them again once it is gone.
TEST (RenderSnapshotBuilder, ClipEditsBesideAFreeNoteNamingAClipMatchAWholeBuild)
{
    for (const int named : { 10, 21 }) // the clip named: the one edited, another
    {
        SCOPED_TRACE (testing::Message() << "clip " << named);
        RandomProject project (41, false);
        project.copyClipsUntil (2000);
        auto& p = project.p;
        RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        const auto buildAndCompare = [&] { expectNextBuildIsWhole (builder, p, ++generation); };
        auto& edited = p.tracks[1].clips[0];
        const auto loopCountEdit = [&edited] { edited.loopCount = edited.loopCount == 1 ? 3 : 1; };
        Note copied;
        copied.id = p.nextNoteId++;
        copied.startBeat = 5.0f;
        copied.midiNote = 64;
        copied.fromClipId = named;
        p.freeNotes.insert (p.freeNotes.begin() + 7, copied);
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        for (int edit = 0; edit < 3; ++edit)
        {
            loopCountEdit();
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            EXPECT_FALSE (builder.lastBuildReused());
        }
        // Gone: the clip path takes the next clip edits again.
        p.freeNotes.erase (p.freeNotes.begin() + 7);
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        for (int edit = 0; edit < 3; ++edit)
        {
            loopCountEdit();
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            EXPECT_TRUE (builder.lastBuildReused());
        }
    }
}

// The take's windows stand only where the order changes, however close the
// changes lie: loop counts that shrink to nothing and come back, notes drawn
// and erased at a clip's first and last places, clips moved to touch their
// neighbours, and two clips side by side changed at once, among tracks
// whose notes interleave, from a project small enough to build its tasks in
// turn to one large enough to build them side by side. Each build the same
// as a whole build.
TEST (RenderSnapshotBuilder, EditsAtClipEndsAmongInterleavedTracksMatchAWholeBuild)
{
    const struct
    {
        int tracks, clips, notes, steps;
    } cases[] = { { 3, 4, 8, 150 }, { 8, 6, 48, 80 } };
    for (const auto& c : cases)
    {
        std::mt19937 rng (61 + static_cast<uint32_t> (c.tracks));
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        Project p;
        for (int t = 0; t < c.tracks; ++t)
        {
            Track track (t);
            for (int k = 0; k < c.clips; ++k)
            {
                Clip clip;
                clip.id = 100 * (t + 1) + k;
                clip.trackId = t;
                clip.startBeat = static_cast<float> (k * 8);
                clip.lengthBeats = 8;
                clip.loopCount = 8;
                clip.loopLengthBeats = 1;
                for (int n = 0; n < c.notes; ++n)
                {
                    ClipNote note;
                    note.id = p.nextNoteId++;
                    note.startBeat = static_cast<float> (n) / static_cast<float> (c.notes) + 0.0078125f * static_cast<float> (t);
                    note.lengthBeats = 0.125f;
                    note.midiNote = 40 + (n * 7 + t) % 40;
                    clip.notes.edit().push_back (note);
                }
                track.clips.push_back (std::move (clip));
            }
            p.tracks.push_back (std::move (track));
        }
        const auto clipAt = [&] (int t, int k) -> Clip& { return p.tracks[static_cast<size_t> (t)].clips[static_cast<size_t> (k)]; };
        int32_t linkId = 1;
        for (int l = 0; l < 40; ++l)
        {
            const auto& a = clipAt (pick (c.tracks), pick (c.clips)).notes;
            const auto& b = clipAt (pick (c.tracks), pick (c.clips)).notes;
            p.links.push_back ({ linkId++, a[static_cast<size_t> (pick (static_cast<int> (a.size())))].id,
                                 b[static_cast<size_t> (pick (static_cast<int> (b.size())))].id, 3, 2, 0 });
        }
        RenderSnapshotBuilder builder;
        int clipEdits = 0, reused = 0;
        for (int step = 0; step < c.steps; ++step)
        {
            const int t = pick (c.tracks), k = pick (c.clips);
            auto& clip = clipAt (t, k);
            const int kind = step == 0 ? -1 : pick (6);
            switch (kind)
            {
                case -1: break;
                case 0: clip.loopCount = pick (2) - 1; break; // no passes, or one
                case 1: clip.loopCount = 1 + pick (8); break;
                case 2:
                    // The clip's first or last note erased.
                    if (clip.notes.size() > 2)
                        clip.notes.edit().erase (pick (2) == 0 ? clip.notes.begin() : clip.notes.end() - 1);
                    break;
                case 3:
                {
                    // A note drawn at the clip's first or last place.
                    ClipNote note;
                    note.id = p.nextNoteId++;
                    note.startBeat = pick (2) == 0 ? 0.0f : clip.loopLengthBeats - 0.0078125f;
                    note.lengthBeats = 0.0078125f;
                    note.midiNote = 40 + pick (40);
                    if (note.startBeat == 0.0f)
                        clip.notes.edit().insert (clip.notes.begin(), note);
                    else
                        clip.notes.edit().push_back (note);
                    break;
                }
                case 4:
                    // Moved to end where the next clip starts, or back in its place.
                    clip.startBeat = clip.startBeat == static_cast<float> (k * 8) ? static_cast<float> (k * 8 + 1) : static_cast<float> (k * 8);
                    break;
                default:
                {
                    // Two clips side by side on the track, both changed.
                    auto& next = clipAt (t, (k + 1) % c.clips);
                    clip.loopCount = clip.loopCount == 8 ? 1 : 8;
                    next.loopCount = next.loopCount == 8 ? 0 : 8;
                    break;
                }
            }
            builder.take ({}, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "tracks " << c.tracks << " step " << step << " edit " << kind << " clip " << clip.id);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
            ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, p));
            if (kind >= 0)
            {
                ++clipEdits;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
        }
        // The clip changes build on what the last build kept.
        EXPECT_GT (reused, clipEdits / 2) << "tracks " << c.tracks;
    }
}
