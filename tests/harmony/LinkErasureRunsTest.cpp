// Links erased one at a time at scattered places in the list, many in a row
// (more than the link rows keep apart as edits, so stretches are joined and
// the rows made again), with links made at the end, ratios written at once
// and pitches changed in place between them: free notes alone, through the
// link store's hint as the editor keeps them. Each build equals a whole
// build, and the rows kept read as rows made anew.

#include "RenderSnapshotBuilderFixture.h"
#include "harmony/LinkStore.h"
#include "model/LinkRowChanges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Sonvale;
using namespace Sonvale::harmony;
using namespace buildertest;

namespace
{
// Appends a link slave → master at the ratio slaveHarmonic:2; returns its id.
int32_t appendLink (LinkStore& store, int32_t slave, int32_t master, int32_t slaveHarmonic)
{
    auto link = blankLink();
    link.id = store.allocateLinkId();
    link.slaveNoteId = slave;
    link.masterNoteId = master;
    link.slaveHarmonic = slaveHarmonic;
    link.masterHarmonic = 2;
    store.appendLink (link);
    return link.id;
}
} // namespace

TEST (RenderSnapshotBuilder, ScatteredLinkErasuresInLongRunsMatchAWholeBuild)
{
    for (const uint32_t seed : { 51u, 52u, 53u })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        std::mt19937 rng (seed);
        const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
        Project p;
        LinkStore store;
        std::atomic<uint64_t> linkGeneration { 0 };
        const auto makeLink = [&] (int32_t slave, int32_t master) { return appendLink (store, slave, master, 3 + static_cast<int32_t> (pick (4))); };
        // Notes in pairs, and chains across them, so groups span several notes.
        for (int i = 0; i < 600; ++i)
        {
            Note note;
            note.id = p.nextNoteId++;
            note.startBeat = static_cast<float> (i / 4);
            note.midiNote = 48 + (i * 7) % 24;
            p.freeNotes.push_back (note);
            if (i % 2 == 1)
                makeLink (note.id, note.id - 1);
            if (i % 6 == 5)
                makeLink (note.id, note.id - 4);
        }
        store.rebuildLinkIdIndex (linkGeneration);

        RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        const auto buildAndCompare = [&] {
            builder.take (p.freeNotes, p.tracks, store, nullptr, store.takeLinkChangeHint());
            const auto got = builder.build (++generation);
            ASSERT_NE (got, nullptr);
            p.links = store.links();
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
            ASSERT_TRUE (builder.keptLinkRowsHold());
        };
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        const auto someNote = [&] { return p.freeNotes[pick (p.freeNotes.size())].id; };
        for (int round = 0; round < 4; ++round)
        {
            // A run longer than the stretches kept apart.
            for (size_t step = 0; step < LinkRowChanges::most + 12; ++step)
            {
                SCOPED_TRACE (testing::Message() << "round " << round << " step " << step);
                const auto n = store.links().size();
                switch (pick (8))
                {
                    case 0: makeLink (someNote(), someNote()); break;
                    case 1:
                        if (auto* link = store.linkToWriteNow (store.links()[pick (n)].id))
                            link->slaveHarmonic = 1 + static_cast<int32_t> (pick (7));
                        break;
                    case 2: p.freeNotes[pick (p.freeNotes.size())].midiNote = 40 + static_cast<int> (pick (40)); break;
                    case 3: store.eraseLinksAt ({ pick (n), pick (n) }, linkGeneration); break; // two apart in one edit
                    default: store.eraseLinksAt ({ n / 8 + pick (n - n / 4) }, linkGeneration); break;
                }
                ASSERT_NO_FATAL_FAILURE (buildAndCompare());
            }
            // The links topped up between runs.
            for (int k = 0; k < 30; ++k)
                makeLink (someNote(), someNote());
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        }
    }
}

// The snapshots after link edits hold the store's chunks rather than copies:
// a ratio written at once leaves every chunk but the written one the
// store's and the snapshot's alike. The store writing afterwards (in place,
// through a link handed out before the take, by erasures and appends)
// copies what a snapshot holds first, so each snapshot kept keeps the links
// it was built with, and each build still equals a whole build.
TEST (RenderSnapshotBuilder, SnapshotLinksShareTheStoreChunksAndKeepWhatTheyRead)
{
    std::mt19937 rng (61);
    const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
    Project p;
    LinkStore store;
    std::atomic<uint64_t> linkGeneration { 0 };
    const auto makeLink = [&] (int32_t slave, int32_t master) { return appendLink (store, slave, master, 3); };
    for (int i = 0; i < 3000; ++i)
    {
        Note note;
        note.id = p.nextNoteId++;
        note.startBeat = static_cast<float> (i / 4);
        note.midiNote = 48 + (i * 5) % 24;
        p.freeNotes.push_back (note);
        if (i % 2 == 1)
            makeLink (note.id, note.id - 1);
    }
    store.rebuildLinkIdIndex (linkGeneration);

    RenderSnapshotBuilder builder;
    uint64_t generation = 0;
    struct Held
    {
        std::unique_ptr<FrequencySnapshot> snapshot;
        std::vector<HarmonicLink> links; // as built
    };
    std::vector<Held> held;
    const auto sameLinks = [] (const SharedLinkList& a, const std::vector<HarmonicLink>& b) {
        if (a.size() != b.size())
            return false;
        size_t i = 0;
        for (const auto& l : a)
            if (std::memcmp (&l, &b[i++], sizeof (HarmonicLink)) != 0)
                return false;
        return true;
    };
    const auto buildAndCompare = [&] {
        builder.take (p.freeNotes, p.tracks, store, nullptr, store.takeLinkChangeHint());
        auto got = builder.build (++generation);
        ASSERT_NE (got, nullptr);
        p.links = store.links();
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
        held.push_back ({ std::move (got), p.links });
        if (held.size() > 4)
            held.erase (held.begin());
    };
    // Chunks of the newest snapshot's links that are the store's own.
    const auto chunksShared = [&] {
        const auto& links = held.back().snapshot->links;
        const auto now = store.links();
        size_t shared = 0;
        for (size_t r = 0; r < links.runCount() && r < now.runCount(); ++r)
            shared += links.run (r).data() == now.run (r).data() ? 1 : 0;
        return shared;
    };
    ASSERT_NO_FATAL_FAILURE (buildAndCompare());
    // A ratio edit's snapshot shares the chunks.
    for (int k = 0; k < 3; ++k)
    {
        store.linkToWriteNow (store.links()[pick (store.links().size())].id)->slaveHarmonic = 4 + k;
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        ASSERT_TRUE (builder.lastBuildReused());
        ASSERT_TRUE (held.back().snapshot->links.chunked());
        EXPECT_GE (chunksShared() + 1, store.links().runCount()) << "edit " << k;
    }
    HarmonicLink* late = nullptr; // handed out before a take, written after it
    for (int step = 0; step < 120; ++step)
    {
        SCOPED_TRACE (testing::Message() << "step " << step);
        const auto n = store.links().size();
        if (late != nullptr)
        {
            late->masterHarmonic = 1 + static_cast<int32_t> (pick (5));
            late = nullptr;
        }
        switch (pick (6))
        {
            case 0:
                store.linkToWriteNow (store.links()[pick (n)].id)->slaveHarmonic = 1 + static_cast<int32_t> (pick (7));
                break;
            case 1: late = store.findLinkById (store.links()[pick (n)].id); break;
            case 2: store.eraseLinksAt ({ pick (n) }, linkGeneration); break;
            case 3:
                makeLink (p.freeNotes[pick (p.freeNotes.size())].id, p.freeNotes[pick (p.freeNotes.size())].id);
                break;
            case 4: store.linkForEditAt (pick (n)).octaveTranspose = static_cast<int32_t> (pick (3)) - 1; break;
            default: p.freeNotes[pick (p.freeNotes.size())].midiNote = 40 + static_cast<int> (pick (40)); break;
        }
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        for (size_t h = 0; h < held.size(); ++h)
            ASSERT_TRUE (sameLinks (held[h].snapshot->links, held[h].links)) << "held " << h;
    }
    // Once the list is handed out whole, a take copies it and the snapshots
    // kept still read theirs.
    store.mutableLinks()[5].slaveHarmonic = 6;
    store.rebuildLinkIdIndex (linkGeneration);
    ASSERT_NO_FATAL_FAILURE (buildAndCompare());
    for (size_t h = 0; h < held.size(); ++h)
        ASSERT_TRUE (sameLinks (held[h].snapshot->links, held[h].links)) << "held " << h;
}

// The newest free notes linked and deleted again through the store's hint,
// with clip notes beside them (whose graph ids start above the largest id a
// link names): the link naming the largest id goes, and the largest left
// is found from the store's indexes when it lies near, else by a pass.
// Each build equals a whole build.
TEST (RenderSnapshotBuilder, NewestLinkedNotesDeletedMatchAWholeBuild)
{
    for (const uint32_t seed : { 71u, 72u })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        RandomProject project (seed, false);
        auto& p = project.p;
        p.nextNoteId = std::max (p.nextNoteId, 10000); // above the clip notes' ids
        std::mt19937 rng (seed);
        const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
        LinkStore store;
        std::atomic<uint64_t> linkGeneration { 0 };
        for (const auto& link : p.links)
            store.appendLink (link);
        store.rebuildLinkIdIndex (linkGeneration);
        const auto makeLink = [&] (int32_t slave, int32_t master) { return appendLink (store, slave, master, 3 + static_cast<int32_t> (pick (4))); };
        RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        const auto buildAndCompare = [&] {
            builder.take (p.freeNotes, p.tracks, store, nullptr, store.takeLinkChangeHint());
            const auto got = builder.build (++generation);
            ASSERT_NE (got, nullptr);
            p.links = store.links();
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
        };
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        const auto olderNote = p.freeNotes[pick (30)].id;
        // A note and its links deleted; `drawn` keeps the newest last.
        std::vector<int> drawn;
        const auto erase = [&] (size_t which) {
            const int id = drawn[which];
            drawn.erase (drawn.begin() + static_cast<std::ptrdiff_t> (which));
            p.freeNotes.erase (std::find_if (p.freeNotes.begin(), p.freeNotes.end(), [id] (const Note& n) { return n.id == id; }));
            store.eraseLinksOfNotes (std::vector<int> { id }, linkGeneration);
        };
        for (int step = 0; step < 60; ++step)
        {
            SCOPED_TRACE (testing::Message() << "step " << step);
            const auto kind = pick (6);
            if (kind < 3 || drawn.empty())
            {
                // Some ids skipped, as deleted notes leave them; now and then
                // more than the indexes are asked about.
                p.nextNoteId += kind == 0 ? 80 : static_cast<int> (pick (3));
                Note note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (pick (16)) * 0.25f;
                note.midiNote = 50 + static_cast<int> (pick (20));
                p.freeNotes.push_back (note);
                drawn.push_back (note.id);
                ASSERT_NO_FATAL_FAILURE (buildAndCompare());
                makeLink (note.id, drawn.size() > 1 && pick (2) == 0 ? drawn[drawn.size() - 2] : olderNote);
            }
            else if (kind < 5)
                erase (drawn.size() - 1); // the largest id
            else
                erase (pick (drawn.size()));
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        }
    }
}

// Middle notes of one random tree of free notes deleted as the editor
// deletes them (their slaves' new links appended and written at once, their
// own links erased far apart in the list), with new leaves and ratios
// written between: the store tells each erasure apart and the builder
// patches the graph's links at each. Each build equals a whole build.
TEST (RenderSnapshotBuilder, TreeMiddleNoteDeletionsMatchAWholeBuild)
{
    for (const uint32_t seed : { 81u, 82u })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        std::mt19937 rng (seed);
        const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
        Project p;
        LinkStore store;
        std::atomic<uint64_t> linkGeneration { 0 };
        const auto makeLink = [&] (int32_t slave, int32_t master) { return appendLink (store, slave, master, 3 + static_cast<int32_t> (pick (4))); };
        const auto addNote = [&] (int i) {
            Note note;
            note.id = p.nextNoteId++;
            note.startBeat = static_cast<float> (i / 4);
            note.midiNote = 48 + (i * 7) % 24;
            p.freeNotes.push_back (note);
            return note.id;
        };
        const auto first = addNote (0);
        for (int i = 1; i < 6000; ++i) // erasures further apart than the builder looks at
        {
            const auto id = addNote (i);
            makeLink (id, first + static_cast<int32_t> (pick (static_cast<size_t> (id - first))));
        }
        store.rebuildLinkIdIndex (linkGeneration);

        RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        const auto buildAndCompare = [&] {
            builder.take (p.freeNotes, p.tracks, store, nullptr, store.takeLinkChangeHint());
            const auto got = builder.build (++generation);
            ASSERT_NE (got, nullptr);
            p.links = store.links();
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
        };
        ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        for (int step = 0; step < 120; ++step)
        {
            SCOPED_TRACE (testing::Message() << "step " << step);
            const auto kind = pick (6);
            if (kind == 0)
                makeLink (addNote (step), p.freeNotes[pick (p.freeNotes.size())].id);
            else if (kind == 1)
            {
                if (auto* link = store.linkToWriteNow (store.links()[pick (store.links().size())].id))
                    link->slaveHarmonic = 1 + static_cast<int32_t> (pick (7));
            }
            else
            {
                // A note with a master: its slaves move onto that master.
                const auto id = p.freeNotes[1 + pick (p.freeNotes.size() - 1)].id;
                const auto own = store.linksWithSlave (id);
                if (own.empty())
                    continue;
                const auto master = store.links()[own.front()].masterNoteId;
                std::vector<int32_t> slaves;
                for (const auto at : store.linksWithMaster (id))
                    slaves.push_back (store.links()[at].slaveNoteId);
                std::vector<int32_t> made;
                for (const auto slave : slaves)
                    made.push_back (makeLink (slave, master));
                store.eraseLinksOfNotes (std::vector<int32_t> { id }, linkGeneration);
                for (const auto linkId : made)
                    store.linkToWriteNow (linkId)->masterHarmonic = 1 + static_cast<int32_t> (pick (5));
                std::erase_if (p.freeNotes, [id] (const Note& n) { return n.id == id; });
            }
            ASSERT_NO_FATAL_FAILURE (buildAndCompare());
        }
    }
}
