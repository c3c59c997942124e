/*
 * Projects links between notes onto a timeline where a looped clip's notes stand once per pass,
 * and checks which links come out. The usual path is tracks and free notes into timeline notes,
 * then into a graph whose notes carry new graph ids, with graphIdsByNoteId leading from an id in
 * the project to the graph ids of its instances. Link ends in the results are graph ids, so the
 * tests look them up in graph.notes before judging passes. The last test works on
 * ProjectedGraphNodes directly: it assigns nodes once, then over many random rounds compares nodes
 * derived by renaming with nodes grouped anew, both made from the same kept nodes.
 */
#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include "ClipTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>

namespace
{
using namespace Sonvale;

using cliptest::clipNote;

HarmonicLink link (int id, int slave, int master)
{
    // The last three values are the same for each link made here, so a case is told by its id and
    // ends alone: link (5, 11, 10) has note 11 as slave and note 10 as master.
    return { id, slave, master, 3, 2, 0 };
}

// Clip 3 on track 1 at beat 0, three passes of [0, 2) holding notes 10 and 11.
std::vector<Track> threePassClip (bool looped = true)
{
    Clip clip;
    clip.id = 3;
    clip.trackId = 1;
    // The length is the passes times the loop length, 3 * 2 = 6 beats; without looping it is the
    // one stretch of 2 beats.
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
    // One link for each pass. The first keeps the id of the link given, and the others take larger
    // ids, so none of the three share an id.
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
        // The far note joins the looped clip, so it has three instances, and its link to note 10
        // has to find the right one in each pass.
        tracks[0].clips[0].notes.edit().push_back (clipNote (far, 0.5f, 0.25f));
        Clip many;
        many.id = 4;
        many.trackId = 1;
        // Starts after the looped clip has ended at beat 6 and does not loop, so sources 20 to 119
        // have one instance each.
        many.startBeat = 8.0f;
        many.lengthBeats = 8.0f;
        for (int n = 0; n < 100; ++n)
            many.notes.edit().push_back (clipNote (20 + n, static_cast<float> (n) * 0.0625f, 0.25f));
        tracks[0].clips.push_back (many);
        const auto timeline = buildTimelineNotesWithClips ({}, tracks);
        // Three notes in three passes make 9, and the hundred notes of the second clip bring it to
        // 109.
        ASSERT_EQ (timeline.size(), 109u);
        const auto graph = buildProjectedHarmonicGraph (timeline, { link (5, far, 10), link (6, 21, 20) });
        // Link 5 comes out once for each of the three passes and link 6 once, in the clip that
        // does not loop: 3 + 1 = 4.
        ASSERT_EQ (graph.links.size(), 4u);
        EXPECT_EQ (graph.graphIdsByNoteId.at (far).size(), 3u);
        for (const auto& l : graph.links)
        {
            const auto slave = std::find_if (graph.notes.begin(), graph.notes.end(), [&] (const Note& n) { return n.id == l.slaveNoteId; });
            const auto master = std::find_if (graph.notes.begin(), graph.notes.end(), [&] (const Note& n) { return n.id == l.masterNoteId; });
            ASSERT_NE (slave, graph.notes.end());
            ASSERT_NE (master, graph.notes.end());
            // Holds for both links: an end matched to the instance of another pass would still
            // give the right count of links, but fail here.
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
    // The plain id 11 stands for the first pass and the projected id for pass 1, so the link spans
    // one pass. Among passes 0, 1 and 2 that fits twice, 0 to 1 and 1 to 2; the last pass has no
    // later one to link to.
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
    auto timeline = buildTimelineNotesWithClips (std::vector<Note> { free }, threePassClip (false));
    auto graph = buildProjectedHarmonicGraph (timeline, { link (1, 100, 10) });
    ASSERT_EQ (graph.links.size(), 1u) << "a clip that does not loop: one instance";
    // With one instance the list under source 10 holds a single graph id, so front() is the only
    // master the link can have.
    EXPECT_EQ (graph.links[0].masterNoteId, graph.graphIdsByNoteId.at (10).front());

    timeline = buildTimelineNotesWithClips (std::vector<Note> { free }, threePassClip (true));
    graph = buildProjectedHarmonicGraph (timeline, { link (1, 100, 10) });
    EXPECT_TRUE (graph.links.empty()) << "a looped clip's note has several instances: no link";

    // The other way round each instance of note 10 can be slave to the one free note, so a link
    // gives three. Two links with the same ends would give six; one per pair of ends is left.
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
    // Frequencies are held by graph id, not by the ids a caller asks with; the resolver has to go
    // through the graph to reach them.
    std::unordered_map<int32_t, float> hz;
    for (auto id : ids)
        hz[id] = 440.0f;

    EXPECT_EQ (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 500, 0.0001f), std::optional<float> (440.0f));
    EXPECT_EQ (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 10, 0.0001f), std::optional<float> (440.0f))
        << "the clip-note id finds its first-pass instance";
    const int repeatId = projectedClipNoteId (3, 10, 2);
    // The third graph id is the instance of pass 2, the one repeatId names. From here the
    // instances of source 500 read 440, 440 and 441, further apart than the tolerance of 0.0001.
    hz[ids[2]] = 441.0f;
    EXPECT_EQ (resolveProjectedFrequencyForRequestedNoteId (graph, hz, repeatId, 0.0001f), std::optional<float> (441.0f));
    EXPECT_FALSE (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 500, 0.0001f).has_value())
        << "instances that disagree give nothing";
    // Asking by the clip note's own id reads the first pass alone, so the change in pass 2 does
    // not disturb it, while the source id above covers all three.
    EXPECT_EQ (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 10, 0.0001f), std::optional<float> (440.0f));
    EXPECT_FALSE (resolveProjectedFrequencyForRequestedNoteId (graph, hz, 999, 0.0001f).has_value());
}
} // namespace

namespace
{
// The clip instances of an assigned timeline, in timeline order.
std::vector<ProjectedGraphNodes::ClipInstance> instancesOf (const std::vector<Note>& timeline, const std::vector<Note>& assigned)
{
    std::vector<ProjectedGraphNodes::ClipInstance> result;
    for (size_t i = 0; i < timeline.size(); ++i)
        if (timeline[i].fromClipId >= 0)
        {
            const auto& n = timeline[i];
            // Both lists must run in step, as entry i of one is the same note as entry i of the
            // other. A negative repeat index counts as pass 0, and a note without a source id is
            // its own source.
            result.push_back ({ n.trackId, n.fromClipId, std::max (n.fromClipRepeatIndex, 0),
                                n.sourceNoteId >= 0 ? n.sourceNoteId : n.id, assigned[i].id, n.id });
        }
    return result;
}

bool sameLinks (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b)
{
    // Order counts: the same links in another order are not the same.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].slaveNoteId != b[i].slaveNoteId || a[i].masterNoteId != b[i].masterNoteId
            || a[i].slaveHarmonic != b[i].slaveHarmonic || a[i].masterHarmonic != b[i].masterHarmonic)
            return false;
    return true;
}
} // namespace

// Nodes with some clip instances gone and others come, found from the kept
// ones by renaming, carry every link as the nodes a whole regrouping makes
// (sources near and far, new and old, passes and free notes), and the nodes
// they came from carry as before.
TEST (ProjectedGraphNodes, RenamedInstancesCarryLinksAsARegrouping)
{
    std::mt19937 random (41);
    // Gives 0 to n - 1; n must be above zero, since the remainder by zero is undefined.
    const auto pick = [&random] (int n) { return static_cast<int> (random() % static_cast<uint32_t> (n)); };
    std::vector<Track> tracks;
    for (int t = 0; t < 2; ++t)
    {
        Track track (t);
        for (int c = 0; c < 4; ++c)
        {
            Clip clip;
            // Clip ids are 1 to 4 and 11 to 14, so the sources made from them below, 100 to 104 up
            // to 1400 to 1404, never meet each other or the free notes 1 to 6.
            clip.id = 10 * t + c + 1;
            clip.trackId = t;
            clip.startBeat = static_cast<float> (c * 8);
            clip.lengthBeats = 6.0f;
            clip.loopCount = 1 + c % 3;
            clip.loopLengthBeats = 2.0f;
            for (int n = 0; n < 5; ++n)
                clip.notes.edit().push_back (cliptest::clipNote (100 * clip.id + n, static_cast<float> (n) * 0.25f, 0.25f));
            track.clips.push_back (clip);
        }
        tracks.push_back (track);
    }
    std::vector<Note> freeNotes;
    for (int i = 0; i < 6; ++i)
    {
        Note n;
        n.id = 1 + i;
        n.startBeat = static_cast<float> (i) * 3.0f;
        freeNotes.push_back (n);
    }
    const auto timeline = buildTimelineNotesWithClips (freeNotes, tracks);
    ProjectedHarmonicGraph graph;
    graph.notes = timeline;
    // Writes the graph ids into graph.notes. The separate timeline keeps the ids from before,
    // which is why both are needed to list the instances.
    const auto nodes = ProjectedGraphNodes::assign (graph, {});
    const auto kept = instancesOf (timeline, graph.notes);
    ASSERT_GT (kept.size(), 40u);
    const auto firstKept = kept.front().graphId;

    // Link ends of every kind: sources, passes' own ids, free notes, none.
    const auto someEnd = [&] (const std::vector<ProjectedGraphNodes::ClipInstance>& instances) {
        const auto& instance = instances[static_cast<size_t> (pick (static_cast<int> (instances.size())))];
        switch (pick (4))
        {
            case 0: return instance.sourceId;
            case 1: return instance.timelineId;
            case 2: return freeNotes[static_cast<size_t> (pick (6))].id;
            // 9000 to 9002 belong to no source or free note here, so some links have an end that
            // leads nowhere.
            default: return 9000 + pick (3);
        }
    };
    std::vector<HarmonicLink> keptLinks;
    for (int l = 0; l < 30; ++l)
        keptLinks.push_back ({ l + 1, someEnd (kept), someEnd (kept), 5, 4, 0 });
    // Taken before any renaming, as the measure for what the kept nodes must still give after each
    // round.
    const auto keptCarry = nodes->carry (keptLinks);
    size_t carriedLinks = 0;
    ASSERT_GT (keptCarry.size(), keptLinks.size() / 2);
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE (round);
        // Some instances leave; new ones come anywhere, of old and new sources.
        std::vector<ProjectedGraphNodes::ClipInstance> now, arrivals;
        std::vector<int32_t> graphIdOf (kept.size(), INT32_MIN);
        // The new numbering starts up to two below or above the old one, so ids can shift even
        // where no instance came or went before them.
        const int32_t first = firstKept + pick (5) - 2;
        std::vector<int64_t> keptAt (kept.size(), -1);
        // One turn more than there are kept instances, so that new ones can also come after the
        // last.
        for (size_t i = 0; i <= kept.size(); ++i)
        {
            while (pick (6) == 0)
            {
                // A copy of a kept instance, with its track, clip and pass. Half keep the source
                // too, so a source can have several instances in one pass; the rest take one of a
                // few new sources, near or far, which several arrivals may share.
                auto arrival = kept[static_cast<size_t> (pick (static_cast<int> (kept.size())))];
                if (pick (2) == 0)
                    arrival.sourceId = pick (2) == 0 ? 5000 + pick (4) : 1'000'000 + pick (3);
                // The first pass goes by its source id. Other passes take a negative id made from
                // the size of the list, which grows with each entry, so no two arrivals of a round
                // share one.
                arrival.timelineId = arrival.passIndex == 0 ? arrival.sourceId : -700000 - static_cast<int32_t> (now.size());
                arrival.graphId = -1; // given below
                now.push_back (arrival);
            }
            if (i < kept.size() && pick (8) != 0)
            {
                keptAt[i] = static_cast<int64_t> (now.size());
                now.push_back (kept[i]);
            }
        }
        // Ids follow the order of the list without gaps. With kept A and B and one arrival between
        // them, A gets first, the arrival first + 1 and B first + 2.
        for (size_t k = 0; k < now.size(); ++k)
            now[k].graphId = first + static_cast<int32_t> (k);
        std::vector<uint8_t> isKept (now.size(), 0);
        for (size_t i = 0; i < kept.size(); ++i)
            if (keptAt[i] >= 0)
            {
                // Entry i belongs to kept[i]; those that left stay at INT32_MIN, the value passed
                // below as the mark for gone. It has to wait for the numbering above.
                graphIdOf[i] = now[static_cast<size_t> (keptAt[i])].graphId;
                isKept[static_cast<size_t> (keptAt[i])] = 1;
            }
        for (size_t k = 0; k < now.size(); ++k)
            if (isKept[k] == 0)
                arrivals.push_back (now[k]);
        // The arrivals carry their graph ids with them, so the renaming must give the same links
        // whatever order they are handed over in.
        std::shuffle (arrivals.begin(), arrivals.end(), random);

        // Above every source used here, the largest being 1,000,002.
        const auto largest = int64_t { 2'000'000 };
        const auto renamed = ProjectedGraphNodes::withClipInstancesRenamed (
            nodes, firstKept, graphIdOf, INT32_MIN, arrivals, static_cast<uint32_t> (now.size()), largest, first);
        ASSERT_NE (renamed, nullptr);
        // The yardstick: built from the full list in order, with no use of what was renamed.
        const auto regrouped = ProjectedGraphNodes::withClipInstances (nodes, now, largest, first);
        std::vector<HarmonicLink> links;
        for (int l = 0; l < 40; ++l)
            links.push_back ({ l + 1, someEnd (now), someEnd (now), 3, 2, 0 });
        const auto carried = renamed->carry (links);
        EXPECT_TRUE (sameLinks (carried, regrouped->carry (links)));
        carriedLinks += carried.size();
        // Only agreement is asked for; either answer will do as long as both give it.
        EXPECT_EQ (renamed->fits (links), regrouped->fits (links));
        // The kept nodes carry as they did.
        EXPECT_TRUE (sameLinks (nodes->carry (keptLinks), keptCarry));
    }
    // More than 20 links a round on average, so the comparisons above were not mostly between
    // empty lists.
    EXPECT_GT (carriedLinks, 200u * 20u);
    // Ids the nodes did not give: no renaming from them.
    EXPECT_EQ (ProjectedGraphNodes::withClipInstancesRenamed (nodes, firstKept + 1, std::vector<int32_t> (kept.size(), INT32_MIN),
                                                              INT32_MIN, {}, 0, 0, firstKept),
               nullptr);
}
