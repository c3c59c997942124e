// The link change hint beside note moves right after other edits, after draw
// runs and after link edit runs: a builder handed both hints builds what a
// whole build gives.

#include "LinkChangeHintRig.h"

#include <gtest/gtest.h>

using namespace linkhint;

// Each edit of another kind followed by one to three moves, each its own
// reading: a draw, an erasure (at times with its links), a ratio or octave
// edit, a link made or erased, a link to an id above every note's made,
// repointed or erased (the first graph id follows the largest linked id),
// a clip moved. The moves pick linked notes most of the time (the hub many
// links name, the ends of the link just edited), so what the edit before
// left of the kept link ends, link rows and shared links is what the move
// walks. Every build equals a plain builder's (no hints) and a whole build,
// and decides and solves as the plain one does.
TEST (LinkChangeHint, MovesRightAfterOtherEditsBuildAsAWholeBuild)
{
    int moves = 0, reusedMoves = 0;
    for (const uint32_t seed : { 51u, 52u, 53u })
    {
        LinkedProject p (seed, 300, seed != 53, seed == 52);
        const auto hub = p.store.notes()[7].id;
        for (int i = 0; i < 20; ++i)
            if (const auto other = p.store.notes()[p.pick (p.store.notes().size())].id; other != hub)
                p.links.appendLink ({ 70000 + i, other, hub, 1 + static_cast<int> (p.pick (5)), 1 + static_cast<int> (p.pick (4)), 0 });
        int32_t nextLinkId = 80000, farId = 950000, drawnId = 20000;
        p.links.setNextLinkId (nextLinkId);
        p.links.rebuildLinkIdIndex (p.generation);
        harmony::RenderSnapshotBuilder hinted, plain;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (40)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        int32_t lastNamed = hub; // a note the last edit's link names
        for (int step = 0; step < 900; ++step)
        {
            const auto& all = p.links.links();
            auto& notes = p.store;
            const bool moving = step % 4 != 0;
            const auto kind = moving ? 0 : p.pick (9);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step << " kind " << kind << " moving " << moving);
            if (moving)
            {
                // A linked note most times: the hub, the last edit's, any link's end.
                const auto choice = p.pick (5);
                int32_t id = choice == 0 ? hub : choice == 1 ? lastNamed : -1;
                if (choice == 2 && ! all.empty())
                    id = all[p.pick (all.size())].slaveNoteId;
                size_t at = p.pick (notes.notes().size());
                for (size_t i = 0; id >= 0 && i < notes.notes().size(); ++i)
                    if (notes.notes()[i].id == id)
                        at = i;
                notes.noteForEdit (at).startBeat = someStart();
            }
            else
                switch (kind)
                {
                    case 0:
                    {
                        auto note = notes.notes()[p.pick (notes.notes().size())];
                        note.id = drawnId++;
                        note.startBeat = someStart();
                        notes.appendIndexed (note);
                        break;
                    }
                    case 1:
                        if (notes.notes().size() > 60)
                        {
                            const auto id = notes.notes()[p.pick (notes.notes().size())].id;
                            notes.eraseNotesWithId (id);
                            if (p.pick (2) == 0)
                                p.links.eraseLinksWhere ([id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; },
                                                         p.generation);
                        }
                        break;
                    case 2:
                        if (! all.empty())
                        {
                            auto& link = p.links.linkForEditAt (p.pick (all.size()));
                            link.slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                            lastNamed = link.masterNoteId;
                        }
                        break;
                    case 3:
                        if (! all.empty())
                        {
                            auto& link = p.links.linkForEditAt (p.pick (all.size()));
                            link.octaveTranspose = static_cast<int> (p.pick (3)) - 1;
                            lastNamed = link.slaveNoteId;
                        }
                        break;
                    case 4:
                    {
                        // A link made between two notes (at times not usable).
                        const auto a = notes.notes()[p.pick (notes.notes().size())].id;
                        const auto b = notes.notes()[p.pick (notes.notes().size())].id;
                        if (a != b)
                        {
                            p.links.appendLink ({ nextLinkId++, a, b, p.pick (6) == 0 ? 0 : 1 + static_cast<int> (p.pick (7)),
                                                  1 + static_cast<int> (p.pick (6)), 0 });
                            p.links.setNextLinkId (nextLinkId);
                            lastNamed = a;
                        }
                        break;
                    }
                    case 5:
                        if (! all.empty())
                        {
                            const auto at = p.pick (all.size());
                            lastNamed = all[at].masterNoteId;
                            p.links.eraseLinksAt ({ at }, p.generation);
                        }
                        break;
                    case 6:
                    {
                        // A link to an id no note has, above every one, or one repointed there and back.
                        const auto a = notes.notes()[p.pick (notes.notes().size())].id;
                        if (p.pick (2) == 0 || all.empty())
                        {
                            p.links.appendLink ({ nextLinkId++, a, farId + static_cast<int> (p.pick (3)) * 1000, 3, 2, 0 });
                            p.links.setNextLinkId (nextLinkId);
                        }
                        else
                        {
                            const auto at = p.pick (all.size());
                            const auto& link = all[at];
                            p.links.setLinkEnds (at, link.slaveNoteId,
                                                 link.masterNoteId >= farId && a != link.slaveNoteId ? a : farId + 5000, p.generation);
                        }
                        lastNamed = a;
                        break;
                    }
                    case 7:
                    {
                        // Every link naming an id above the notes' erased.
                        p.links.eraseLinksWhere ([farId] (const HarmonicLink& l) { return l.masterNoteId >= farId; }, p.generation);
                        break;
                    }
                    default:
                        if (! p.tracks.empty())
                            p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f;
                        break;
                }
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, static_cast<uint64_t> (step + 1)));
            if (moving)
            {
                ++moves;
                reusedMoves += hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedMoves, moves * 3 / 4);
}

// Runs of draws and erasures (erased notes mostly unlinked, so the kept link
// ends are left moved without a pass over them), then runs of moves: linked
// notes, the notes just drawn, a clip (its notes renamed by rank), at times
// long enough that the moves held beside the link ends grow and are
// applied; link edits (ratios, links made and erased) between the runs.
// Every build equals a plain builder's (no hints, which applies the moves at
// each draw) and a whole build, and solves and carries as the plain one does.
TEST (LinkChangeHint, MoveRunsAfterDrawRunsBuildAsAWholeBuild)
{
    int moves = 0, reusedMoves = 0;
    for (const uint32_t seed : { 61u, 62u })
    {
        LinkedProject p (seed, 300, seed == 62, seed == 62);
        const auto hub = p.store.notes()[11].id;
        for (int i = 0; i < 16; ++i)
            if (const auto other = p.store.notes()[p.pick (p.store.notes().size())].id; other != hub)
                p.links.appendLink ({ 60000 + i, other, hub, 1 + static_cast<int> (p.pick (5)), 1 + static_cast<int> (p.pick (4)), 0 });
        int32_t nextLinkId = 70000, drawnId = 30000;
        p.links.setNextLinkId (nextLinkId);
        p.links.rebuildLinkIdIndex (p.generation);
        harmony::RenderSnapshotBuilder hinted, plain;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (40)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        const auto linked = [&p] (int32_t id) {
            for (const auto& link : p.links.links())
                if (link.slaveNoteId == id || link.masterNoteId == id)
                    return true;
            return false;
        };
        std::vector<int32_t> drawn; // in this run of draws
        int32_t lastMoved = hub;
        size_t phase = 0, runLeft = 0;
        for (int step = 0; step < 1200; ++step)
        {
            if (runLeft == 0)
            {
                phase = (phase + 1) % 3;
                runLeft = phase == 0 ? 1 + p.pick (4) : phase == 1 ? (p.pick (6) == 0 ? 120 : 2 + p.pick (20)) : 1;
                if (phase == 0)
                    drawn.clear();
            }
            --runLeft;
            const auto& all = p.links.links();
            auto& notes = p.store;
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step << " phase " << phase);
            if (phase == 0)
            {
                if (p.pick (3) != 0 || notes.notes().size() < 80)
                {
                    // Between the grid's beats most times, so no kept note
                    // (many linked) is reordered beside it.
                    auto note = notes.notes()[p.pick (notes.notes().size())];
                    note.id = drawnId++;
                    note.startBeat = p.pick (4) != 0 ? static_cast<float> (p.pick (200)) * 0.25f + 0.125f : someStart();
                    notes.appendIndexed (note);
                    drawn.push_back (note.id);
                }
                else
                {
                    // An unlinked note most times; else with its links.
                    auto id = notes.notes()[p.pick (notes.notes().size())].id;
                    for (int tries = 0; tries < 8 && linked (id) && p.pick (6) != 0; ++tries)
                        id = notes.notes()[p.pick (notes.notes().size())].id;
                    notes.eraseNotesWithId (id);
                    p.links.eraseLinksWhere ([id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; },
                                             p.generation);
                }
            }
            else if (phase == 1)
            {
                // The hub, a link's end, a note just drawn, or any note.
                const auto choice = p.pick (5);
                int32_t id = choice == 0 ? hub : -1;
                if (choice == 1 && ! all.empty())
                    id = p.pick (2) == 0 ? all[p.pick (all.size())].slaveNoteId : all[p.pick (all.size())].masterNoteId;
                if (choice == 2 && ! drawn.empty())
                    id = drawn[p.pick (drawn.size())];
                size_t at = p.pick (notes.notes().size());
                for (size_t i = 0; id >= 0 && i < notes.notes().size(); ++i)
                    if (notes.notes()[i].id == id)
                        at = i;
                if (! p.tracks.empty() && p.pick (8) == 0) // the clip: its notes renamed by rank
                    p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f;
                else
                {
                    notes.noteForEdit (at).startBeat = someStart();
                    lastMoved = notes.notes()[at].id;
                }
                if (p.pick (8) == 0) // two in one reading
                    notes.noteForEdit (p.pick (notes.notes().size())).startBeat = someStart();
            }
            else
                switch (p.pick (6))
                {
                    case 0:
                        if (! all.empty())
                            p.links.linkForEditAt (p.pick (all.size())).slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                        break;
                    case 1:
                    {
                        const auto a = notes.notes()[p.pick (notes.notes().size())].id;
                        const auto b = drawn.empty() || p.pick (2) == 0 ? hub : drawn[p.pick (drawn.size())];
                        if (a != b)
                        {
                            p.links.appendLink ({ nextLinkId++, a, b, 1 + static_cast<int> (p.pick (7)), 1 + static_cast<int> (p.pick (6)), 0 });
                            p.links.setNextLinkId (nextLinkId);
                        }
                        break;
                    }
                    case 2:
                        if (! all.empty())
                            p.links.eraseLinksAt ({ p.pick (all.size()) }, p.generation);
                        break;
                    case 3:
                    {
                        // A ratio of the last moved note's links: its group is solved where its ends say it is.
                        for (size_t i = 0; i < all.size(); ++i)
                            if (all[i].slaveNoteId == lastMoved || all[i].masterNoteId == lastMoved)
                            {
                                auto& link = p.links.linkForEditAt (i);
                                link.masterHarmonic = link.masterHarmonic % 6 + 1;
                                break;
                            }
                        break;
                    }
                    default: break; // straight on to the next draws: the link rows stay
                }
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, static_cast<uint64_t> (step + 1)));
            if (phase == 1)
            {
                ++moves;
                reusedMoves += hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedMoves, moves * 3 / 4);
}

// Runs of link edits (links made, most times erased again soon after, at
// the end of the list or anywhere; ratios; links to notes just drawn),
// each followed by moves of the notes they name or of any note, with draws
// between grid beats at times so the moves are held beside the link ends.
// The kept link rows take the link edits in while few links are touched:
// after every build they read as rows made anew from the kept ends, and
// every build equals a plain builder's (no hints) and a whole build.
TEST (LinkChangeHint, MovesAfterLinkEditRunsBuildAsAWholeBuild)
{
    int moves = 0, reusedMoves = 0, readThroughEdits = 0;
    for (const uint32_t seed : { 71u, 72u, 73u })
    {
        LinkedProject p (seed, 300, seed == 73, seed == 72);
        int32_t nextLinkId = 90000, drawnId = 40000;
        p.links.setNextLinkId (nextLinkId);
        p.links.rebuildLinkIdIndex (p.generation);
        harmony::RenderSnapshotBuilder hinted, plain;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (40)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        std::vector<int32_t> made; // link ids made in this run, newest last
        std::vector<int32_t> named; // notes the last link edits name
        int32_t drawn = -1;
        for (int step = 0; step < 1500; ++step)
        {
            const auto& all = p.links.links();
            auto& notes = p.store;
            const auto anyNote = [&] { return notes.notes()[p.pick (notes.notes().size())].id; };
            const auto phase = step % 5;
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            if (phase < 2)
            {
                switch (p.pick (8))
                {
                    case 0:
                    case 1:
                    case 2:
                    {
                        // Made at the end of the list, at times to the note just drawn.
                        const auto a = anyNote();
                        const auto b = drawn >= 0 && p.pick (2) == 0 ? drawn : anyNote();
                        if (a != b)
                        {
                            p.links.appendLink ({ nextLinkId, a, b, p.pick (8) == 0 ? 0 : 1 + static_cast<int> (p.pick (7)),
                                                  1 + static_cast<int> (p.pick (6)), 0 });
                            made.push_back (nextLinkId++);
                            p.links.setNextLinkId (nextLinkId);
                            named.push_back (a);
                            named.push_back (b);
                        }
                        break;
                    }
                    case 3:
                    case 4:
                        // The link made last (or one before it) erased again.
                        if (! made.empty())
                        {
                            const auto id = made[made.size() - 1 - p.pick (std::min<size_t> (made.size(), 2))];
                            made.erase (std::find (made.begin(), made.end(), id));
                            p.links.eraseLinksWhere ([id] (const HarmonicLink& l) { return l.id == id; }, p.generation);
                        }
                        break;
                    case 5:
                        if (! all.empty())
                        {
                            const auto at = p.pick (all.size());
                            named.push_back (all[at].slaveNoteId);
                            p.links.eraseLinksAt ({ at }, p.generation);
                        }
                        break;
                    case 6:
                        if (! all.empty())
                        {
                            auto& link = p.links.linkForEditAt (p.pick (all.size()));
                            link.slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                            named.push_back (link.masterNoteId);
                        }
                        break;
                    default:
                    {
                        // Drawn between grid beats: no kept note reordered beside it.
                        auto note = notes.notes()[p.pick (notes.notes().size())];
                        note.id = drawn = drawnId++;
                        note.startBeat = static_cast<float> (p.pick (200)) * 0.25f + 0.125f;
                        notes.appendIndexed (note);
                        break;
                    }
                }
            }
            else
            {
                // A note the link edits named most times, else any.
                int32_t id = ! named.empty() && p.pick (4) != 0 ? named[p.pick (named.size())] : -1;
                size_t at = p.pick (notes.notes().size());
                for (size_t i = 0; id >= 0 && i < notes.notes().size(); ++i)
                    if (notes.notes()[i].id == id)
                        at = i;
                if (! p.tracks.empty() && p.pick (10) == 0)
                    p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f;
                else
                    notes.noteForEdit (at).startBeat = someStart();
                if (phase == 4)
                    named.clear();
            }
            bool throughEdits = false;
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, static_cast<uint64_t> (step + 1), &throughEdits));
            ASSERT_TRUE (plain.keptLinkRowsHold());
            if (phase >= 2)
            {
                ++moves;
                reusedMoves += hinted.lastBuildReused() ? 1 : 0;
                readThroughEdits += throughEdits && hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedMoves, moves * 3 / 4);
    EXPECT_GT (readThroughEdits, moves / 10);
}
