// Snapshots built one after another share the unchanged parts of their
// frequency maps, and writing a new one never changes one already built.

#include "SnapshotComparison.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

using namespace Sonvale;
using namespace Sonvale::harmony;

namespace
{
// Free notes 1..count, every second one linked to the one before it (3:2).
struct FreeProject
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;

    // Leaves note id i at notes[i - 1] and link id k at links[k - 1], with slave 2k and master 2k
    // - 1, so the edits can address both by index: links[700] ties note 1402 to note 1401.
    explicit FreeProject (int count)
    {
        for (int i = 1; i <= count; ++i)
        {
            Note n;
            n.id = i;
            n.midiNote = 40 + i % 30;
            n.startBeat = 0.25f * static_cast<float> (i);
            n.lengthBeats = 0.5f;
            n.centsOffset = static_cast<float> (i % 7);
            notes.push_back (n);
            if (i % 2 == 0)
            {
                HarmonicLink l;
                l.id = i / 2;
                l.slaveNoteId = i;
                l.masterNoteId = i - 1;
                l.slaveHarmonic = 3;
                l.masterHarmonic = 2;
                links.push_back (l);
            }
        }
    }
    // Starts from the current notes and links with no state carried over, which makes it the
    // yardstick for a builder that does carry state.
    std::unique_ptr<FrequencySnapshot> wholeBuild (uint64_t generation) const
    {
        return buildFrequencySnapshot (buildProjectedHarmonicGraph (buildTimelineNotesWithClips (notes, {}), links), generation);
    }
};

TEST (SharedFrequencyMaps, EditsCopyOnlyTheChunksTheyWrite)
{
    FreeProject project (6000);
    RenderSnapshotBuilder builder;
    builder.take (project.notes, {}, project.links);
    const auto first = builder.build (1);
    // Has to be built before the edits below change the project, since the last check compares the
    // first snapshot with it.
    const auto firstWanted = project.wholeBuild (1);
    const auto chunks = first->frequencies.chunkCount();
    // No edit may copy more than 2 chunks, so with 5 or more the sharing bound stays at 3 or above
    // and the unsigned subtraction cannot wrap.
    ASSERT_GE (chunks, 5u);

    struct Edit
    {
        const char* name;
        void (*apply) (FreeProject&);
        size_t mostCopied; // chunks of the frequencies the new snapshot may own
    };
    // The edits pile up on one project, so their order matters: the last one pops the link that
    // the one before it pushed.
    const Edit edits[] {
        { "velocity", [] (FreeProject& p) { p.notes[3000].velocity = 7; }, 0 },
        { "pitch of a master", [] (FreeProject& p) { p.notes[2999].midiNote += 1; }, 1 },
        { "ratio", [] (FreeProject& p) { p.links[700].slaveHarmonic = 5; }, 1 },
        { "link made", [] (FreeProject& p) { p.links.push_back ({ 9000, 5001, 2, 5, 4, 0 }); }, 2 },
        { "link deleted", [] (FreeProject& p) { p.links.pop_back(); }, 2 },
    };
    const FrequencySnapshot* before = first.get();
    std::vector<std::unique_ptr<FrequencySnapshot>> built;
    uint64_t generation = 1;
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        edit.apply (project);
        builder.take (project.notes, {}, project.links);
        auto next = builder.build (++generation);
        ASSERT_NE (next, nullptr);
        // Equal contents alone would also pass for a builder that started over each time.
        EXPECT_TRUE (builder.lastBuildReused());
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*next, *project.wholeBuild (generation), zibrotest::GroupOrder::any));
        EXPECT_EQ (next->frequencies.chunkCount(), chunks);
        // Sharing is counted against the snapshot just before this one, not the first; a velocity
        // edit must share every chunk.
        EXPECT_GE (next->frequencies.chunksSharedWith (before->frequencies), chunks - edit.mostCopied);
        before = next.get();
        // Moving the pointer leaves the snapshot at its address, so `before` stays valid, even
        // when the vector grows.
        built.push_back (std::move (next));
    }
    // The first snapshot, which every later one was made from, is as built.
    ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*first, *firstWanted, zibrotest::GroupOrder::any));
}
} // namespace
