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
#include <random>
#include <vector>

using namespace Sonvale;
using namespace Sonvale::harmony;
using namespace buildertest;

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
        const auto makeLink = [&] (int32_t slave, int32_t master) {
            auto link = blankLink();
            link.id = store.allocateLinkId();
            link.slaveNoteId = slave;
            link.masterNoteId = master;
            link.slaveHarmonic = 3 + static_cast<int32_t> (pick (4));
            link.masterHarmonic = 2;
            store.appendLink (link);
        };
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
