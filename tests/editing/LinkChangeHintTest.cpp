// The link store's change hint for the snapshot builder. Random note and
// link edits go through the stores as the processor makes them (notes drawn,
// erased and moved, links made, erased, written through the store's
// pointers, held out across a reading, written whole); after each reading
// the links the hint calls unchanged must be the ones of the reading before,
// and a builder handed both hints (some stale, some missing, an undo mark
// taken between) must build what a whole build gives, deciding as a builder
// given none.

#include "LinkChangeHintRig.h"

#include <gtest/gtest.h>

using namespace linkhint;

// Thousands of random writes, one to three between readings, with undo marks
// taken at random between: the links the hint calls unchanged are the ones
// of the reading before, field for field, and most hints name few links.
TEST (LinkChangeHint, NamesEveryLinkThatChangedSinceTheLastReading)
{
    int partial = 0, readings = 0;
    for (const uint32_t seed : { 11u, 12u, 13u })
    {
        LinkedProject p (seed, 400, false);
        auto first = p.links.takeLinkChangeHint();
        EXPECT_TRUE (first.everyLink);
        EXPECT_EQ (first.from, 0u);
        std::vector<HarmonicLink> before = p.links.links();
        uint64_t stamp = first.to;
        for (int step = 0; step < 1500; ++step)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            for (auto edits = 1 + p.pick (3); edits-- > 0 && p.heldOut == nullptr;)
                p.edit();
            if (p.pick (3) == 0)
                p.links.markLinksUnchanged(); // the undo capture's reference moves, not the hint's
            const auto hint = p.links.takeLinkChangeHint();
            p.kinds.clear();
            ASSERT_EQ (hint.from, stamp);
            const auto& now = p.links.links();
            if (! hint.everyLink)
            {
                ++partial;
                ASSERT_TRUE (hint.fits (before.size(), now.size()));
                for (size_t i = 0; i < hint.sameFront; ++i)
                    ASSERT_TRUE (sameLink (now[i], before[i])) << "front link " << i;
                for (size_t i = 0; i < hint.sameBack; ++i)
                    ASSERT_TRUE (sameLink (now[now.size() - 1 - i], before[before.size() - 1 - i])) << "link " << i << " from the end";
            }
            ++readings;
            before = now;
            stamp = hint.to;
            p.writeHeldOut();
        }
    }
    EXPECT_GT (partial, readings * 3 / 4);
}

// A builder handed both stores' hints against one given none and a whole
// build, with hints that do not fit what it kept: after a reading it never
// took, none at all, one after a reset, an older one given again.
TEST (LinkChangeHint, BuilderGivenBothHintsBuildsAsAWholeBuild)
{
    int reused = 0, steps = 0;
    struct Case
    {
        uint32_t seed;
        bool withClip, crowded;
    };
    for (const auto& [seed, withClip, crowded] : { Case { 21, false, false }, Case { 22, true, false }, Case { 23, false, true }, Case { 24, true, true } })
    {
        LinkedProject p (seed, 500, withClip, crowded);
        harmony::RenderSnapshotBuilder hinted, plain;
        LinkChangeHint staleLinks;
        for (int step = 0; step < 600; ++step)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            for (auto edits = 1 + p.pick (2); edits-- > 0 && p.heldOut == nullptr;)
                p.edit();
            if (p.pick (4) == 0)
                p.links.markLinksUnchanged();
            auto hint = p.store.takeChangeHint();
            auto linkHint = p.links.takeLinkChangeHint();
            std::string trace;
            for (const auto kind : p.kinds)
                trace += std::to_string (kind) + " ";
            p.kinds.clear();
            SCOPED_TRACE (testing::Message() << "edits " << trace << "every link " << linkHint.everyLink << " front "
                                             << linkHint.sameFront << " back " << linkHint.sameBack);
            bool givenNone = false;
            switch (p.pick (24))
            {
                case 0:
                    // The builder does not read; the next hints are of a reading it has not got.
                    p.writeHeldOut();
                    continue;
                case 1: givenNone = true; break;
                case 2:
                    hinted.reset();
                    plain.reset();
                    break;
                case 3:
                    // An older one of this store's, saying nothing changed.
                    staleLinks.everyLink = false;
                    staleLinks.sameFront = p.links.links().size();
                    staleLinks.sameBack = 0;
                    linkHint = staleLinks;
                    break;
                default: break;
            }
            if (givenNone)
                hinted.take (p.store.notes(), p.tracks, p.links.links(), &hint);
            else
                hinted.take (p.store.notes(), p.tracks, p.links, &hint, linkHint);
            plain.take (p.store.notes(), p.tracks, p.links.links());
            const auto generation = static_cast<uint64_t> (step + 1);
            const auto got = hinted.build (generation);
            const auto want = plain.build (generation);
            ASSERT_NE (got, nullptr);
            ASSERT_NE (want, nullptr);
            ASSERT_EQ (hinted.lastBuildReused(), plain.lastBuildReused());
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
            reused += hinted.lastBuildReused() ? 1 : 0;
            ++steps;
            p.writeHeldOut();
            if (p.pick (8) == 0)
                staleLinks = linkHint;
        }
    }
    EXPECT_GT (reused, steps / 2);
}

// A note drawn just before two linked notes whose starts lie within the
// timeline's tolerance regroups them, so the kept ones change places: their
// linked group is solved again, with the links as kept.
TEST (LinkChangeHint, NotesThatChangePlaceSolveTheirGroupAgain)
{
    std::atomic<uint64_t> generation { 0 };
    editing::NoteStore store (generation);
    harmony::LinkStore links;
    const auto add = [&store] (int32_t id, float start, int midi) {
        Note note;
        note.id = id;
        note.startBeat = start;
        note.midiNote = midi;
        store.appendIndexed (note);
    };
    for (int i = 0; i < 40; ++i)
        add (100 + i, 2.0f + static_cast<float> (i), 60);
    add (5, 1.0f, 64);        // sorts after 3 in one run, before it once the run is cut
    add (3, 1.00009f, 67);
    add (7, 1.5f, 55);
    links.appendLink ({ 1, 3, 7, 3, 2, 0 });
    links.appendLink ({ 2, 5, 100, 5, 4, 0 });
    links.setNextLinkId (3);
    links.rebuildLinkIdIndex (generation);

    harmony::RenderSnapshotBuilder builder;
    const auto rebuild = [&] (uint64_t g) {
        const auto hint = store.takeChangeHint();
        builder.take (store.notes(), {}, links, &hint, links.takeLinkChangeHint());
        return builder.build (g);
    };
    const auto whole = [&] (uint64_t g) {
        return harmony::buildFrequencySnapshot (buildProjectedHarmonicGraph (buildTimelineNotesWithClips (store.notes(), {}), links.links()), g);
    };
    ASSERT_NE (rebuild (1), nullptr);
    add (9, 0.99995f, 62);
    const auto drawn = rebuild (2);
    ASSERT_NE (drawn, nullptr);
    EXPECT_TRUE (builder.lastBuildReused());
    zibrotest::expectSameSnapshot (*drawn, *whole (2), zibrotest::GroupOrder::any);
    store.eraseNotesWithId (9);
    const auto erased = rebuild (3);
    ASSERT_NE (erased, nullptr);
    EXPECT_TRUE (builder.lastBuildReused());
    zibrotest::expectSameSnapshot (*erased, *whole (3), zibrotest::GroupOrder::any);
}

// Moves read with both stores' hints: runs of moves (starts bunched within
// the timeline's tolerance, so linked notes trade places), alone, with a
// link edit in the same reading, right after link edits, with the clip and
// its notes moved too; then long runs of draws and erasures and a clip edit.
// Every build equals a plain builder's (no hints) and a whole build, and
// decides as the plain one does.
TEST (LinkChangeHint, MovesWithBothHintsBuildAsAWholeBuild)
{
    int moves = 0, reusedMoves = 0, steps = 0;
    for (const uint32_t seed : { 31u, 32u, 33u })
    {
        LinkedProject p (seed, 300, true, seed == 32);
        // A note many links name, so a move reaches rows far from its own.
        const auto hub = p.store.notes()[5].id;
        for (int i = 0; i < 30; ++i)
        {
            const auto other = p.store.notes()[p.pick (p.store.notes().size())].id;
            if (other != hub)
                p.links.appendLink ({ 50000 + i, hub, other, 1 + static_cast<int> (p.pick (5)), 1 + static_cast<int> (p.pick (4)), 0 });
        }
        p.links.setNextLinkId (60000);
        p.links.rebuildLinkIdIndex (p.generation);
        harmony::RenderSnapshotBuilder hinted, plain;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (40)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        for (int step = 0; step < 700; ++step)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            const auto phase = (step / 50) % 4; // moves; moves and link edits; draws and erasures; moves again
            bool moved = false;
            const auto moveSome = [&] {
                for (auto n = 1 + p.pick (3); n-- > 0;)
                {
                    const auto at = p.pick (4) == 0 ? 5 : p.pick (p.store.notes().size()); // at times the hub
                    p.store.noteForEdit (at).startBeat = someStart();
                }
                moved = true;
            };
            if (phase == 0 || phase == 3)
            {
                if (p.pick (10) == 0 && ! p.tracks.empty())
                    p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f + (p.pick (3) == 0 ? 0.00003f : 0.0f);
                else if (p.pick (8) == 0)
                    p.store.noteForEdit (p.pick (p.store.notes().size())).midiNote = 40 + static_cast<int> (p.pick (40)); // in place
                else
                    moveSome();
            }
            else if (phase == 1)
            {
                // A link edit alone, or in the same reading as a move.
                const auto kind = p.pick (6);
                const auto& all = p.links.links();
                if (kind == 0 && ! all.empty())
                    p.links.linkForEditAt (p.pick (all.size())).slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                else if (kind == 1)
                    p.edit();
                if (kind != 2 || all.empty())
                    moveSome();
                else if (auto* link = p.links.findLinkById (all[p.pick (all.size())].id))
                    link->masterHarmonic = 1 + static_cast<int> (p.pick (6));
            }
            else
            {
                // Draws and erasures; a clip note drawn at the run's end.
                if (step % 50 == 49 && ! p.tracks.empty())
                {
                    ClipNote note;
                    note.id = 810000 + step;
                    note.startBeat = 0.25f * static_cast<float> (p.pick (12));
                    note.midiNote = 45 + static_cast<int> (p.pick (20));
                    p.tracks[0].clips[0].notes.edit().push_back (note);
                }
                else
                    p.edit();
            }
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, static_cast<uint64_t> (step + 1)));
            p.writeHeldOut();
            ++steps;
            if (moved)
            {
                ++moves;
                reusedMoves += hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedMoves, moves / 2);
    EXPECT_GT (moves, steps / 3);
}

// Draws, erasures, moves, link edits and clip edits in runs of one kind (a
// long run of draws and erasures now and then): what a free-note edit leaves
// moved without a pass over it (the free notes' positions, the link ends, the
// links the snapshots share) is read by the next build of any kind. Every
// build equals a plain builder's (no hints) and a whole build.
TEST (LinkChangeHint, MixedEditRunsWithBothHintsBuildAsAWholeBuild)
{
    int freeEdits = 0, reusedFree = 0;
    for (const uint32_t seed : { 41u, 42u })
    {
        LinkedProject p (seed, 400, true, seed == 42);
        harmony::RenderSnapshotBuilder hinted, plain;
        int32_t drawnId = 5000;
        size_t kind = 0, runLeft = 0;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (120)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        for (int step = 0; step < 900; ++step)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step << " kind " << kind);
            if (runLeft == 0)
            {
                kind = step % 300 == 150 ? 0 : p.pick (5);
                runLeft = step % 300 == 150 ? 150 : 1 + p.pick (6);
            }
            --runLeft;
            auto& notes = p.store;
            switch (kind)
            {
                case 0:
                    if (p.pick (3) != 0 || notes.notes().size() < 60)
                    {
                        // Drawn: a copy of a note under a new id, at times the largest.
                        auto note = notes.notes()[p.pick (notes.notes().size())];
                        note.id = p.pick (4) == 0 ? 900000 + drawnId++ : drawnId++;
                        note.startBeat = someStart();
                        notes.appendIndexed (note);
                    }
                    else
                        notes.eraseNotesWithId (notes.notes()[p.pick (notes.notes().size())].id);
                    break;
                case 1: notes.noteForEdit (p.pick (notes.notes().size())).startBeat = someStart(); break;
                case 2:
                    if (p.pick (2) == 0 && ! p.links.links().empty())
                        p.links.linkForEditAt (p.pick (p.links.links().size())).slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                    else
                        p.edit();
                    break;
                case 3:
                    if (p.pick (2) == 0)
                    {
                        ClipNote note;
                        note.id = 820000 + step;
                        note.startBeat = 0.25f * static_cast<float> (p.pick (12));
                        note.midiNote = 45 + static_cast<int> (p.pick (20));
                        p.tracks[0].clips[0].notes.edit().push_back (note);
                    }
                    else
                        p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f;
                    break;
                default:
                    // Drawn and moved in one reading.
                    {
                        auto note = notes.notes()[p.pick (notes.notes().size())];
                        note.id = drawnId++;
                        note.startBeat = someStart();
                        notes.appendIndexed (note);
                        notes.noteForEdit (p.pick (notes.notes().size())).startBeat = someStart();
                    }
                    break;
            }
            auto hint = p.store.takeChangeHint();
            auto linkHint = p.links.takeLinkChangeHint();
            hinted.take (p.store.notes(), p.tracks, p.links, &hint, linkHint);
            plain.take (p.store.notes(), p.tracks, p.links.links());
            const auto generation = static_cast<uint64_t> (step + 1);
            const auto got = hinted.build (generation);
            const auto want = plain.build (generation);
            ASSERT_NE (got, nullptr);
            ASSERT_NE (want, nullptr);
            ASSERT_EQ (hinted.lastBuildReused(), plain.lastBuildReused());
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
            if (kind == 0)
            {
                ++freeEdits;
                reusedFree += hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedFree, freeEdits / 2);
}
