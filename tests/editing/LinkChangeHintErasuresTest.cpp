// The link change hint beside linked free notes erased, their erasures undone,
// and links made and deleted on kept rows: a builder handed both hints builds
// what a whole build gives.

#include "LinkChangeHintRig.h"

#include <gtest/gtest.h>

using namespace linkhint;

// A linked free note erased (with its links, as the editor erases it, or
// with its links left naming it) at the first, a middle and the last note
// id, at times with the first of two links joining one pair erased in the
// same reading (the later one then joins the graph's links), then drawn
// back and its links put back as an undo puts them: every build through
// both hints equals a plain builder's and a whole build. With the stored
// links in ascending id order the graph's links are found from the kept
// ones; in another order every link is carried again.
TEST (LinkChangeHint, LinkedFreeNoteErasuresBuildAsAWholeBuild)
{
    enum class Which
    {
        first,
        middle,
        last
    };
    // two: a second linked note erased in the same reading; move: a free
    // note moved right after; bothEnds: the note also linked by a link made
    // last, so its links lie at both ends of the list.
    struct Case
    {
        Which which;
        bool withLinks, pairTwice, ascending;
        bool two = false, move = false, bothEnds = false;
    };
    const Case cases[] = {
        { Which::first, true, false, true },   { Which::middle, true, false, true }, { Which::last, true, false, true },
        { Which::first, false, false, true },  { Which::middle, false, true, true }, { Which::last, false, true, true },
        { Which::middle, true, true, true },   { Which::first, true, false, false }, { Which::middle, true, true, false },
        { Which::last, false, false, false },
        { Which::middle, true, false, true, true },          { Which::middle, true, false, true, false, true },
        { Which::middle, false, false, true, false, true },  { Which::first, true, false, true, false, false, true },
        { Which::middle, true, false, true, true, true },    { Which::middle, true, false, false, false, true },
    };
    uint32_t seed = 61;
    int heldErasures = 0, heldUndos = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "which " << static_cast<int> (c.which) << " links " << c.withLinks << " pair twice "
                                         << c.pairTwice << " ascending " << c.ascending << " two " << c.two << " move " << c.move
                                         << " both ends " << c.bothEnds);
        LinkedProject p (seed++, 300, false);
        const auto& all = p.links.links();
        // Every note linked by some link, by id; the first, middle and last of them.
        std::vector<int32_t> linked;
        for (const auto& link : all)
            if (p.store.findNoteById (link.slaveNoteId) != nullptr && p.store.findNoteById (link.masterNoteId) != nullptr)
                linked.push_back (link.slaveNoteId), linked.push_back (link.masterNoteId);
        std::sort (linked.begin(), linked.end());
        linked.erase (std::unique (linked.begin(), linked.end()), linked.end());
        ASSERT_GT (linked.size(), 10u);
        const auto id = c.which == Which::first ? linked.front() : c.which == Which::last ? linked.back() : linked[linked.size() / 2];
        // A pair joined twice: the first copy of a link not naming the note, later on.
        size_t twice = SIZE_MAX;
        if (c.pairTwice)
            for (size_t i = 0; i < all.size() && twice == SIZE_MAX; ++i)
                if (all[i].slaveNoteId != id && all[i].masterNoteId != id && all[i].slaveHarmonic > 0)
                {
                    auto copy = all[i];
                    copy.id = p.links.nextLinkId();
                    copy.masterHarmonic += 1;
                    p.links.setNextLinkId (copy.id + 1);
                    p.links.appendLink (copy);
                    twice = i;
                }
        const auto other = linked[linked.size() / 4];
        if (c.bothEnds)
        {
            auto link = all.front();
            link.id = p.links.nextLinkId();
            link.slaveNoteId = id;
            link.masterNoteId = other;
            link.slaveHarmonic = 3;
            link.masterHarmonic = 2;
            p.links.setNextLinkId (link.id + 1);
            p.links.appendLink (link);
        }
        if (! c.ascending)
        {
            auto& list = p.links.mutableLinks();
            std::reverse (list.begin(), list.end());
            p.links.rebuildLinkIdIndex (p.generation);
            if (twice != SIZE_MAX)
                twice = 0; // the copy made last now comes first
        }
        harmony::RenderSnapshotBuilder hinted, plain;
        uint64_t generation = 1;
        ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (testing::Message() << "round " << round);
            const std::vector<Sonvale::HarmonicLink> linksBefore = p.links.links();
            // The stretch of links naming the note.
            size_t firstNaming = SIZE_MAX, lastNaming = 0;
            for (const auto& found : { p.links.linksWithSlave (id), p.links.linksWithMaster (id) })
                for (const auto at : found)
                    firstNaming = std::min (firstNaming, at), lastNaming = std::max (lastNaming, at);
            std::vector<Note> notes;
            std::vector<size_t> positions;
            for (const auto erased : { id, other })
            {
                if (erased == other && ! c.two)
                    break;
                notes.push_back (*p.store.findNoteById (erased));
                p.store.eraseNotesWithId (erased);
                if (c.withLinks)
                    for (const auto& found : { p.links.linksWithSlave (erased), p.links.linksWithMaster (erased) })
                        positions.insert (positions.end(), found.begin(), found.end());
            }
            if (twice != SIZE_MAX)
                positions.push_back (twice);
            std::sort (positions.begin(), positions.end());
            positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
            if (! positions.empty())
                p.links.eraseLinksAt (positions, p.generation);
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
            EXPECT_TRUE (hinted.lastBuildReused());
            EXPECT_EQ (hinted.lastLinksPatched(), c.ascending);
            // One erasure whose links lie close together: taken into the
            // kept link rows with its move held.
            const bool held = c.ascending && ! c.pairTwice && ! c.two && ! c.bothEnds && firstNaming != SIZE_MAX
                              && lastNaming - firstNaming < 16;
            if (held)
            {
                EXPECT_TRUE (hinted.lastLinksHeld());
                ++heldErasures;
            }
            if (c.move)
            {
                auto& moved = p.store.noteForEdit (p.store.notes().size() / 3);
                moved.startBeat += 0.5f;
                ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                EXPECT_TRUE (hinted.lastBuildReused());
            }
            // A ratio edit after it, then the notes and their links put back.
            p.links.linkForEditAt (all.size() / 3).slaveHarmonic = 2 + round;
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
            if (held && ! c.move)
            {
                EXPECT_TRUE (hinted.lastLinksHeld());
            }
            for (const auto& note : notes)
                p.store.appendIndexed (note);
            p.links.restoreLinks ({ std::span<const HarmonicLink> (linksBefore) }, p.generation);
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
            EXPECT_TRUE (hinted.lastBuildReused());
            EXPECT_EQ (hinted.lastLinksPatched(), c.ascending);
            // The undo puts every note back at its key: the rows take its
            // links in and stand for today's positions (the next round's
            // erasure reads them).
            if (held && ! c.move)
            {
                EXPECT_TRUE (hinted.lastLinksHeld());
                ++heldUndos;
            }
        }
    }
    EXPECT_GT (heldErasures, 0);
    EXPECT_GT (heldUndos, 0);
}

// Runs of linked free-note erasures (one to three readings, some with two
// notes), a ratio edit or a move at times between, then undone: all at once
// or one at a time, last first, each note drawn back as it was and the links
// put back as an undo puts them; at times a note is drawn back elsewhere
// instead. Every build through both hints equals a plain builder's and a
// whole build, and most undos keep the link rows.
TEST (LinkChangeHint, LinkedFreeNoteErasureUndosBuildAsAWholeBuild)
{
    std::mt19937 rng (7331);
    const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
    int heldUndos = 0, undos = 0;
    for (int run = 0; run < 6; ++run)
    {
        SCOPED_TRACE (testing::Message() << "run " << run);
        LinkedProject p (400 + static_cast<uint32_t> (run), 300, false, run % 3 == 2);
        harmony::RenderSnapshotBuilder hinted, plain;
        uint64_t generation = 1;
        ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
        for (int round = 0; round < 12; ++round)
        {
            SCOPED_TRACE (testing::Message() << "round " << round);
            struct Step
            {
                std::vector<Note> notes;
                std::vector<HarmonicLink> linksBefore;
            };
            std::vector<Step> steps;
            const auto erasures = 1 + pick (3);
            for (size_t e = 0; e < erasures; ++e)
            {
                Step step { {}, p.links.links() };
                std::vector<size_t> positions;
                for (size_t n = pick (3) == 0 ? 2 : 1; n > 0; --n)
                {
                    const auto& links = p.links.links();
                    const auto& link = links[pick (links.size())];
                    const auto* note = p.store.findNoteById (pick (2) == 0 ? link.slaveNoteId : link.masterNoteId);
                    if (note == nullptr)
                        continue;
                    const auto id = note->id;
                    step.notes.push_back (*note);
                    p.store.eraseNotesWithId (id);
                    for (const auto& found : { p.links.linksWithSlave (id), p.links.linksWithMaster (id) })
                        positions.insert (positions.end(), found.begin(), found.end());
                    std::sort (positions.begin(), positions.end());
                    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
                    p.links.eraseLinksAt (positions, p.generation);
                    positions.clear();
                }
                ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                steps.push_back (std::move (step));
                if (pick (4) == 0)
                {
                    p.links.linkForEditAt (pick (p.links.links().size())).slaveHarmonic = 2 + static_cast<int> (pick (4));
                    ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                }
                if (pick (8) == 0)
                {
                    p.store.noteForEdit (pick (p.store.notes().size())).startBeat += 0.25f;
                    ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                }
            }
            const bool allAtOnce = pick (2) == 0;
            const bool elsewhere = pick (6) == 0;
            while (! steps.empty())
            {
                const auto& step = allAtOnce ? steps.front() : steps.back();
                for (const auto& s : steps)
                    if (allAtOnce || &s == &step)
                        for (auto note : s.notes)
                        {
                            if (elsewhere)
                                note.startBeat += 0.5f;
                            p.store.appendIndexed (note);
                        }
                p.links.restoreLinks ({ std::span<const HarmonicLink> (step.linksBefore) }, p.generation);
                ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                ++undos;
                heldUndos += hinted.lastLinksHeld() ? 1 : 0;
                if (allAtOnce)
                    steps.clear();
                else
                    steps.pop_back();
            }
        }
    }
    EXPECT_GT (heldUndos, undos / 4);
}

// Links made and erased among free notes alone (at the end, in the middle,
// a second link between a pair already linked, links not usable, a pitch
// changed beside), a hinted build after each: the graph's links are patched
// from the store's indexes and the kept ends and rows take the edit in, and
// each build gives what a whole build gives. Runs long enough that the rows
// hold more link edits than they keep apart, so they are made again on the way.
TEST (LinkChangeHint, LinkCreatesAndDeletesOnKeptRowsBuildAsAWholeBuild)
{
    int held = 0, steps = 0;
    for (const uint32_t seed : { 31u, 32u, 33u })
    {
        LinkedProject p (seed, 400, false);
        harmony::RenderSnapshotBuilder hinted, plain;
        uint64_t generation = 0;
        ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, ++generation));
        int32_t nextLinkId = p.links.nextLinkId();
        const auto& notes = p.store.notes();
        const auto noteId = [&] { return notes[p.pick (notes.size())].id; };
        for (int step = 0; step < 300; ++step)
        {
            const auto& all = p.links.links();
            const auto kind = p.pick (6);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step << " kind " << kind);
            if (kind <= 2 || all.size() < 8)
            {
                auto link = harmony::blankLink();
                link.id = nextLinkId++;
                // At times the pair of a link there already: the later one is dropped from the graph.
                const bool samePair = kind == 1 && ! all.empty();
                const auto& twin = samePair ? all[p.pick (all.size())] : link;
                link.slaveNoteId = samePair ? twin.slaveNoteId : noteId();
                link.masterNoteId = samePair ? twin.masterNoteId : noteId();
                link.slaveHarmonic = kind == 2 && p.pick (2) == 0 ? 0 : 1 + static_cast<int> (p.pick (7));
                link.masterHarmonic = 1 + static_cast<int> (p.pick (6));
                if (link.slaveNoteId != link.masterNoteId)
                    p.links.appendLink (link);
                p.links.setNextLinkId (nextLinkId);
            }
            else if (kind == 3)
                p.links.eraseLinksAt ({ all.size() - 1 }, p.generation);
            else
                p.links.eraseLinksAt ({ p.pick (all.size()) }, p.generation);
            if (p.pick (5) == 0)
                p.store.noteForEdit (p.pick (notes.size())).midiNote = 40 + static_cast<int> (p.pick (40));
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, ++generation));
            held += hinted.lastLinksHeld() ? 1 : 0;
            ++steps;
        }
    }
    // Most edits were taken into the kept rows, not a pass over every link.
    EXPECT_GT (held, steps * 3 / 4);
}

// A free note drawn, then linked onto a linked note (its own build), at
// times with a second note drawn beside it and linked onto it in the same
// builds, at times a ratio edited, then erased with its links, as an editor
// draws a note and links it: the links onto notes come since the kept link
// rows were made are taken into the held rows (each such note keyed once),
// and every build equals a plain builder's and a whole build.
TEST (LinkChangeHint, NotesDrawnThenLinkedBuildAsAWholeBuild)
{
    int held = 0, linked = 0;
    for (const uint32_t seed : { 41u, 42u })
    {
        LinkedProject p (seed, 400, false);
        harmony::RenderSnapshotBuilder hinted, plain;
        uint64_t generation = 0;
        ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, ++generation));
        int32_t nextNoteId = 1;
        for (const auto& n : p.store.notes())
            nextNoteId = std::max (nextNoteId, n.id + 1);
        int32_t nextLinkId = p.links.nextLinkId();
        for (int round = 0; round < 40; ++round)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " round " << round);
            const auto& all = p.links.links();
            const auto master = all[p.pick (all.size())].masterNoteId;
            Note note;
            note.id = nextNoteId++;
            note.startBeat = 0.25f * static_cast<float> (p.pick (800));
            note.midiNote = 40 + static_cast<int> (p.pick (40));
            p.store.appendIndexed (note);
            const bool pair = p.pick (3) == 0;
            Note beside = note;
            beside.id = nextNoteId++;
            beside.startBeat = 0.25f * static_cast<float> (p.pick (800));
            if (pair)
                p.store.appendIndexed (beside);
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, ++generation));
            auto link = harmony::blankLink();
            link.id = nextLinkId++;
            link.slaveNoteId = note.id;
            link.masterNoteId = master;
            link.slaveHarmonic = 2 + static_cast<int> (p.pick (6));
            link.masterHarmonic = 1 + static_cast<int> (p.pick (5));
            p.links.appendLink (link);
            if (pair)
            {
                // Both ends come since; the first note named twice in one build.
                link.id = nextLinkId++;
                link.slaveNoteId = beside.id;
                link.masterNoteId = note.id;
                p.links.appendLink (link);
            }
            p.links.setNextLinkId (nextLinkId);
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, ++generation));
            held += hinted.lastLinksHeld() ? 1 : 0;
            ++linked;
            if (p.pick (3) == 0)
            {
                p.links.linkForEditAt (all.size() - 1).slaveHarmonic += 1;
                ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, ++generation));
            }
            // Erased again at times, with its link, as the note's deletion does.
            if (p.pick (2) == 0)
            {
                p.store.eraseNotesWithId (note.id);
                if (pair)
                {
                    p.store.eraseNotesWithId (beside.id);
                    p.links.eraseLinksAt ({ all.size() - 2, all.size() - 1 }, p.generation);
                }
                else
                    p.links.eraseLinksAt ({ all.size() - 1 }, p.generation);
                ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, ++generation));
            }
        }
    }
    // Most links onto a drawn note were taken into link rows, not a pass over every link.
    EXPECT_GT (held, linked * 3 / 4);
}
