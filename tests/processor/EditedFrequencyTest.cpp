// Frequency queries and link creation read the solved pitches the editing
// model holds (the kept sums its edits follow, a note no link reaches)
// without building a render snapshot, and every answer is the snapshot's,
// bit for bit, once it is built.

#include "processor/NoteFrequencies.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"

#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "support/NoteBuilders.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace
{
// Decides which earlier note each new link takes as master. With 600 notes, a chain puts the last
// note 599 links deep, a star puts it one link deep, and a tree falls between at random.
enum class Shape
{
    chain,
    tree,
    star
};

// Member order matters: the temporary home is made before the processor and outlives it, and p and
// notes are references into owned. The fixed seed gives the same keys and the same tree on every
// run.
struct Rig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    ProcessorFacets& p = *owned;
    NotesAndLinks& notes = p.getNotesAndLinks();
    std::vector<int> ids;
    std::mt19937 rng { 181 };

    // Needs k of at least 1 and ids filled up to k - 1. The master's index is below k in every
    // shape, so linking notes in rising order of k never closes a loop.
    int master (Shape shape, size_t k)
    {
        switch (shape)
        {
            case Shape::chain: return ids[k - 1];
            case Shape::star: return ids[0];
            case Shape::tree: break;
        }
        return ids[rng() % k];
    }

    // Every stored note's frequency now: the queries take no build.
    std::vector<float> queried()
    {
        std::vector<float> hz;
        for (const int id : ids)
        {
            hz.push_back (notes.getActualNoteFrequency (id));
            // Compared with EXPECT_EQ, not a tolerance, because both routes must give the
            // identical float.
            EXPECT_EQ (p.getNoteFrequencies().getResolvedNoteFrequency (id), hz.back()) << id;
        }
        return hz;
    }

    // Takes the answers gathered before the build, as hz[k] for ids[k], so ids must not change in
    // between. ASSERT leaves only this function; the caller checks for a fatal failure itself.
    void expectTheSnapshotAgrees (const std::vector<float>& hz, const char* edit)
    {
        ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
        for (size_t k = 0; k < ids.size(); ++k)
            ASSERT_EQ (hz[k], p.getRenderCopies().getActualNoteFrequencySafe (ids[k])) << edit << ", note " << ids[k];
    }
};
} // namespace

TEST (EditedFrequency, LinkingAndEditingATreeQueriesWithoutBuildingASnapshot)
{
    for (const auto shape : { Shape::chain, Shape::tree, Shape::star })
    {
        SCOPED_TRACE ((int) shape);
        Rig rig;
        constexpr size_t count = 600;
        for (size_t k = 0; k < count; ++k)
            rig.ids.push_back (zibrotest::addStoredNote (rig.notes, 48 + (int) (rig.rng() % 24), 0.25f * (float) k, 0.5f, 0,
                                                         k % 5 == 0 ? 7.0f : 0.0f)
                                   .id);
        // Builds once before any link exists, so that a later change of generation can only come
        // from the calls under test.
        ASSERT_TRUE (rig.p.getRenderCopies().refreshRenderSnapshot());
        const auto built = rig.p.getRenderCopies().getRenderSnapshotGeneration();

        // Linked one note at a time, as a user draws the tree: each link
        // reads its ends' pitches from the editing model.
        for (size_t k = 1; k < count; ++k)
            ASSERT_GE (rig.notes.createLink (rig.ids[k], rig.master (shape, k)).linkId, 0) << k;
        EXPECT_EQ (rig.p.getRenderCopies().getRenderSnapshotGeneration(), built) << "createLink built a snapshot";
        auto hz = rig.queried();
        EXPECT_EQ (rig.p.getRenderCopies().getRenderSnapshotGeneration(), built) << "a query built a snapshot";
        rig.expectTheSnapshotAgrees (hz, "linked");

        // Looks the link up at each call, since stored positions may shift between edits. The note
        // must be some link's slave, which rules out ids[0].
        const auto linkOf = [&] (int slave) {
            const auto& store = rig.notes.getLinkStore();
            return store.links()[store.linksWithSlave (slave).front()].id;
        };
        struct Edit
        {
            const char* name;
            std::function<void()> run;
        };
        // Order matters: the first edit takes ids.back() as note 599, a leaf in all three shapes,
        // before the last edit appends another note.
        const std::vector<Edit> edits = {
            { "a leaf's ratio", [&] { rig.notes.setLinkRatio (linkOf (rig.ids.back()), 7, 4, true); } },
            { "the root link's ratio", [&] { rig.notes.setLinkRatio (linkOf (rig.ids[1]), 5, 4, true); } },
            { "a middle ratio", [&] { rig.notes.setLinkRatio (linkOf (rig.ids[count / 2]), 9, 8, false); } },
            { "a new leaf", [&] {
                 rig.ids.push_back (zibrotest::addStoredNote (rig.notes, 70, 3.0f).id);
                 rig.notes.createLinkWithRatio (rig.ids.back(), rig.ids[count / 3], 3, 2, true, true);
             } },
        };
        for (const auto& edit : edits)
        {
            edit.run();
            // Read after the edit has run, so only the queries are held to building nothing.
            const auto before = rig.p.getRenderCopies().getRenderSnapshotGeneration();
            hz = rig.queried();
            EXPECT_EQ (rig.p.getRenderCopies().getRenderSnapshotGeneration(), before) << edit.name << ": a query built a snapshot";
            rig.expectTheSnapshotAgrees (hz, edit.name);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}
