#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include "ClipTestUtil.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace
{
using namespace Sonvale;

using cliptest::clipNote;

HarmonicLink link (int id, int slave, int master)
{
    return { id, slave, master, 3, 2, 0 };
}

// Clip 3 on track 1 at beat 0, three passes of [0, 2) holding notes 10 and 11.
std::vector<Track> threePassClip (bool looped = true)
{
    Clip clip;
    clip.id = 3;
    clip.trackId = 1;
    clip.lengthBeats = looped ? 6.0f : 2.0f;
    clip.loopCount = looped ? 3 : 1;
    clip.loopLengthBeats = looped ? 2.0f : 0.0f;
    clip.notes = { clipNote (10, 0, 1), clipNote (11, 1, 1) };
    Track track (1);
    track.clips.push_back (clip);
    return { track };
}

TEST (ProjectedHarmonicGraph, LinkInsideLoopedClipIsCarriedToEveryPass)
{
    const auto timeline = buildTimelineNotesWithClips ({}, threePassClip());
    ASSERT_EQ (timeline.size(), 6u);
    const auto graph = buildProjectedHarmonicGraph (timeline, { link (5, 11, 10) });
    ASSERT_EQ (graph.links.size(), 3u);
    EXPECT_EQ (graph.links[0].id, 5);
    EXPECT_GT (graph.links[1].id, 5);
    EXPECT_GT (graph.links[2].id, graph.links[1].id);
    for (const auto& l : graph.links)
        EXPECT_GT (l.slaveNoteId, 11) << "fresh graph ids";
    EXPECT_EQ (graph.graphIdsByNoteId.at (10).size(), 3u);
}

// Many sources close together and one far off (a note drawn with a new id),
// and the same with every source close: a link between the far one and
// another note of its looped clip reaches each pass either way, and so do
// the links among the close ones.
TEST (ProjectedHarmonicGraph, LinksToAFarSourceAmongCloseOnesReachEveryPass)
{
    for (const int far : { 12, 1'000'000 })
    {
        SCOPED_TRACE (far);
        auto tracks = threePassClip();
        tracks[0].clips[0].notes.edit().push_back (clipNote (far, 0.5f, 0.25f));
        Clip many;
        many.id = 4;
        many.trackId = 1;
        many.startBeat = 8.0f;
        many.lengthBeats = 8.0f;
        for (int n = 0; n < 100; ++n)
            many.notes.edit().push_back (clipNote (20 + n, static_cast<float> (n) * 0.0625f, 0.25f));
        tracks[0].clips.push_back (many);
        const auto timeline = buildTimelineNotesWithClips ({}, tracks);
        ASSERT_EQ (timeline.size(), 109u);
        const auto graph = buildProjectedHarmonicGraph (timeline, { link (5, far, 10), link (6, 21, 20) });
        ASSERT_EQ (graph.links.size(), 4u);
        EXPECT_EQ (graph.graphIdsByNoteId.at (far).size(), 3u);
        for (const auto& l : graph.links)
        {
            const auto slave = std::find_if (graph.notes.begin(), graph.notes.end(), [&] (const Note& n) { return n.id == l.slaveNoteId; });
            const auto master = std::find_if (graph.notes.begin(), graph.notes.end(), [&] (const Note& n) { return n.id == l.masterNoteId; });
            ASSERT_NE (slave, graph.notes.end());
            ASSERT_NE (master, graph.notes.end());
            EXPECT_EQ (slave->fromClipRepeatIndex, master->fromClipRepeatIndex);
        }
    }
}

TEST (ProjectedHarmonicGraph, CrossPassLinkHasTheLaterPassAsSlave)
{
    const auto timeline = buildTimelineNotesWithClips ({}, threePassClip());
    // Note 10 of pass 1 is slave to note 11 of pass 0 ... stored in reverse
    // (the earlier pass as slave) to show the direction is normalised.
    const int pass1Note10 = projectedClipNoteId (3, 10, 1);
    const auto graph = buildProjectedHarmonicGraph (timeline, { link (1, 11, pass1Note10) });
    ASSERT_EQ (graph.links.size(), 2u) << "one link per adjacent pair of passes";
    for (const auto& l : graph.links)
    {
        const auto slave = std::find_if (graph.notes.begin(), graph.notes.end(), [&] (const Note& n) { return n.id == l.slaveNoteId; });
        const auto master = std::find_if (graph.notes.begin(), graph.notes.end(), [&] (const Note& n) { return n.id == l.masterNoteId; });
        ASSERT_NE (slave, graph.notes.end());
        ASSERT_NE (master, graph.notes.end());
        EXPECT_EQ (slave->fromClipRepeatIndex, master->fromClipRepeatIndex + 1);
    }
}

TEST (ProjectedHarmonicGraph, FreeNoteLinkedToClipNote)
{
    Note free;
    free.id = 100;
    auto timeline = buildTimelineNotesWithClips ({ free }, threePassClip (false));
    auto graph = buildProjectedHarmonicGraph (timeline, { link (1, 100, 10) });
    ASSERT_EQ (graph.links.size(), 1u) << "a clip that does not loop: one instance";
    EXPECT_EQ (graph.links[0].masterNoteId, graph.graphIdsByNoteId.at (10).front());

    timeline = buildTimelineNotesWithClips ({ free }, threePassClip (true));
    graph = buildProjectedHarmonicGraph (timeline, { link (1, 100, 10) });
    EXPECT_TRUE (graph.links.empty()) << "a looped clip's note has several instances: no link";

    graph = buildProjectedHarmonicGraph (timeline, { link (1, 10, 100), link (2, 10, 100) });
    EXPECT_EQ (graph.links.size(), 3u) << "duplicate (slave, master) pairs collapse";
}

TEST (ProjectedHarmonicGraph, ResolvingRequestedIds)
{
    auto tracks = threePassClip();
    tracks[0].clips[0].notes.edit()[0].sourceNoteId = 500; // a source id no timeline note carries
    const auto timeline = buildTimelineNotesWithClips ({}, tracks);
    const auto graph = buildProjectedHarmonicGraph (timeline, {});
    const auto& ids = graph.graphIdsByNoteId.at (500);
    ASSERT_EQ (ids.size(), 3u);
    std::unordered_map<int32_t, float> hz;
    for (auto id : ids)
        hz[id] = 440.0f;

    EXPECT_EQ (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 500, 0.0001f), std::optional<float> (440.0f));
    EXPECT_EQ (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 10, 0.0001f), std::optional<float> (440.0f))
        << "the clip-note id finds its first-pass instance";
    const int repeatId = projectedClipNoteId (3, 10, 2);
    hz[ids[2]] = 441.0f;
    EXPECT_EQ (resolveProjectedFrequencyForRequestedNoteId (graph, hz, repeatId, 0.0001f), std::optional<float> (441.0f));
    EXPECT_FALSE (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 500, 0.0001f).has_value())
        << "instances that disagree give nothing";
    EXPECT_EQ (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 10, 0.0001f), std::optional<float> (440.0f));
    EXPECT_FALSE (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 999, 0.0001f).has_value());
}
} // namespace
