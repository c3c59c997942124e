// Loop count changes built while the snapshots before them are still held
// (as the audio side and the UI hold theirs): the note groups' key index is
// then shared with those snapshots while the next build writes its copy.

#include "RenderSnapshotBuilderFixture.h"

#include <gtest/gtest.h>

#include <deque>

using namespace Sonvale;
using namespace Sonvale::harmony;
using namespace buildertest;

// One clip's loop at a time turned off and on, or its count moved (or run
// on to many passes), on a project with enough groups that the index has
// many tables: each build the same as a whole build (kept tables too), and
// each of the two snapshots held before it still the same as its own whole
// build after it.
TEST (RenderSnapshotBuilderConcurrency, LoopChangesBesideHeldSnapshotsMatchWholeBuilds)
{
    RandomProject project (71, false);
    project.copyClipsUntil (20000);
    auto& p = project.p;
    std::mt19937 rng (71);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    RenderSnapshotBuilder builder;
    struct Held
    {
        std::shared_ptr<const FrequencySnapshot> got;
        std::unique_ptr<FrequencySnapshot> want;
    };
    std::deque<Held> held;
    int loopEdits = 0, reused = 0;
    for (int step = 0; step < 40; ++step)
    {
        auto& clip = project.someClip();
        const int kind = step == 0 ? -1 : pick (4);
        switch (kind)
        {
            case -1: break;
            case 0: clip.loopCount = clip.loopCount == 1 ? 8 : 1; break;
            case 1: clip.loopCount = 1 + pick (10); break;
            case 2:
            {
                // Run on to many passes and back as it was: the passes'
                // groups come after all the others, a page of them and
                // more, and all go again.
                const auto was = clip;
                clip.lengthBeats = 48 * clip.loopLengthBeats;
                clip.loopCount = 48;
                builder.take (p.freeNotes, p.tracks, p.links);
                held.push_back ({ builder.build (static_cast<uint64_t> (1000 + step)), nullptr });
                held.back().want = wholeBuild (p, static_cast<uint64_t> (1000 + step));
                clip.lengthBeats = was.lengthBeats;
                clip.loopCount = was.loopCount;
                break;
            }
            default:
                // The same clip back and forth, as a loop toggled twice.
                clip.loopCount = clip.loopCount == 1 ? 6 : 1;
                builder.take (p.freeNotes, p.tracks, p.links);
                held.push_back ({ builder.build (static_cast<uint64_t> (1000 + step)), nullptr });
                held.back().want = wholeBuild (p, static_cast<uint64_t> (1000 + step));
                clip.loopCount = clip.loopCount == 1 ? 6 : 1;
                break;
        }
        builder.take (p.freeNotes, p.tracks, p.links);
        std::shared_ptr<const FrequencySnapshot> got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        SCOPED_TRACE (testing::Message() << "step " << step << " edit " << kind << " clip " << clip.id);
        const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        ASSERT_NO_FATAL_FAILURE (expectKeptTablesOfAWholeBuild (builder, p));
        for (const auto& h : held)
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*h.got, *h.want));
        if (kind >= 0)
        {
            ++loopEdits;
            reused += builder.lastBuildReused() ? 1 : 0;
        }
        held.push_back ({ std::move (got), wholeBuild (p, static_cast<uint64_t> (step + 1)) });
        while (held.size() > 2)
            held.pop_front();
    }
    EXPECT_GT (reused, loopEdits * 3 / 4);
}
