// The carry a whole build makes onto many notes, runs of links carried on a
// few threads at once, against one pass of the same links onto the same
// nodes: the same links in the same order with the same ids, and the same
// pairs and link starts kept for the first clip edit. Links that repeat a
// pair of an earlier run (the one pass drops them) sit across the runs'
// edges; copy ids run up to the largest id in one case.

#include "model/ParallelChunks.h"
#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/ProjectedRenderBuild.h"
#include "model/TimelineProjection.h"

#include "ClipTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

namespace
{
using namespace Sonvale;

struct Project
{
    std::vector<Note> freeNotes;
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
};

// About `notes` timeline notes: looped clips over a few tracks and free
// notes among them (none when clipless is false and freeShare is 0).
Project projectFor (std::mt19937& rng, size_t notes, bool withClips, size_t links, int32_t firstLinkId)
{
    const auto pick = [&rng] (uint32_t n) { return static_cast<int32_t> (rng() % n); };
    Project p;
    struct Source
    {
        int32_t clip, note, passes;
    };
    std::vector<Source> sources;
    size_t made = 0;
    int32_t nextNoteId = 1;
    if (withClips)
    {
        for (int t = 0; t < 4; ++t)
            p.tracks.emplace_back (t);
        for (int32_t c = 1; made < notes * 3 / 4; ++c)
        {
            Clip clip;
            clip.id = c;
            clip.trackId = pick (4);
            clip.startBeat = static_cast<float> (pick (4000));
            clip.loopCount = 1 + pick (4);
            clip.loopLengthBeats = 4.0f;
            clip.lengthBeats = 4.0f * static_cast<float> (clip.loopCount);
            const int count = 4 + pick (28);
            for (int n = 0; n < count; ++n)
            {
                clip.notes.edit().push_back (
                    cliptest::clipNote (nextNoteId, static_cast<float> (n % 16) * 0.25f, 0.25f, 40 + pick (40)));
                sources.push_back ({ c, nextNoteId++, clip.loopCount });
            }
            made += static_cast<size_t> (count * clip.loopCount);
            p.tracks[static_cast<size_t> (clip.trackId)].clips.push_back (clip);
        }
    }
    while (made < notes)
    {
        Note n;
        n.id = nextNoteId++;
        n.startBeat = static_cast<float> (pick (4000)) + 0.125f;
        n.lengthBeats = 0.25f;
        n.midiNote = 40 + pick (40);
        n.trackId = pick (4);
        p.freeNotes.push_back (n);
        ++made;
    }
    // Ends: a free note, a clip note's source, or one of its later passes by its timeline id.
    const auto freeEnd = [&] { return p.freeNotes[static_cast<size_t> (pick (static_cast<uint32_t> (p.freeNotes.size())))].id; };
    const auto clipEnd = [&] (const Source& s) {
        const int32_t pass = pick (4) == 0 ? pick (static_cast<uint32_t> (s.passes)) : 0;
        return pass == 0 ? s.note : projectedClipNoteId (s.clip, s.note, pass);
    };
    const auto anySource = [&] () -> const Source& { return sources[static_cast<size_t> (pick (static_cast<uint32_t> (sources.size())))]; };
    int32_t id = firstLinkId;
    for (size_t l = 0; l < links; ++l)
    {
        HarmonicLink link { id, 0, 0, 1 + pick (7), 1 + pick (7), pick (3) - 1 };
        id = id < INT32_MAX ? id + 1 : id;
        const int kind = sources.empty() ? 0 : pick (6);
        if (kind == 0 && ! p.freeNotes.empty())
            link.slaveNoteId = freeEnd(), link.masterNoteId = freeEnd();
        else if (kind <= 2 || p.freeNotes.empty())
        {
            // Within one clip: a copy a pass.
            const auto& s = anySource();
            const size_t at = static_cast<size_t> (&s - sources.data());
            const size_t other = at + 1 < sources.size() && sources[at + 1].clip == s.clip ? at + 1 : at;
            link.slaveNoteId = clipEnd (s);
            link.masterNoteId = clipEnd (sources[other]);
        }
        else if (kind == 3)
            link.slaveNoteId = clipEnd (anySource()), link.masterNoteId = freeEnd();
        else if (kind == 4)
            link.slaveNoteId = freeEnd(), link.masterNoteId = clipEnd (anySource());
        else
            link.slaveNoteId = clipEnd (anySource()), link.masterNoteId = clipEnd (anySource()); // mostly other clips: nothing
        p.links.push_back (link);
    }
    // Links that repeat an earlier one's ends: some anywhere, some just
    // after the edges of the runs the build carries them in.
    const size_t runs = chunksFor (links, 256, 4);
    for (size_t r = 1; r < runs && links > 1; ++r)
    {
        const auto edge = chunkRange (links, runs, r).first;
        auto& at = p.links[edge];
        const auto& before = p.links[edge - 1 - static_cast<size_t> (pick (static_cast<uint32_t> (std::min<size_t> (edge, 8))))];
        at.slaveNoteId = before.slaveNoteId;
        at.masterNoteId = before.masterNoteId;
    }
    for (size_t k = 0; k < links / 50; ++k)
    {
        const auto from = static_cast<size_t> (pick (static_cast<uint32_t> (links)));
        auto& to = p.links[static_cast<size_t> (pick (static_cast<uint32_t> (links)))];
        to.slaveNoteId = p.links[from].slaveNoteId;
        to.masterNoteId = p.links[from].masterNoteId;
    }
    return p;
}

void expectSameLinks (const std::vector<HarmonicLink>& got, const std::vector<HarmonicLink>& want)
{
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        const auto &a = got[i], &b = want[i];
        ASSERT_TRUE (a.id == b.id && a.slaveNoteId == b.slaveNoteId && a.masterNoteId == b.masterNoteId
                     && a.slaveHarmonic == b.slaveHarmonic && a.masterHarmonic == b.masterHarmonic
                     && a.octaveTranspose == b.octaveTranspose)
            << "at " << i << ": id " << a.id << " / " << b.id << ", ends " << a.slaveNoteId << "-" << a.masterNoteId << " / "
            << b.slaveNoteId << "-" << b.masterNoteId;
    }
}

TEST (LinkCarryInRuns, TheBuildsCarryIsTheOnePassCarry)
{
    struct Case
    {
        const char* what;
        bool withClips;
        size_t links;
        int32_t firstLinkId;
    };
    const Case cases[] = {
        { "two runs", true, 600, 1 },
        { "runs of uneven length", true, 1283, 1 },
        { "many links", true, 4099, 1 },
        { "copy ids up to the largest id", true, 2048, INT32_MAX - 1500 },
        { "free notes alone", false, 2500, 1 },
    };
    // The build carries in runs only with threads for them; else this would
    // compare one pass with itself.
    if (Sonvale::chunksFor (600, 256, 4) < 2)
        GTEST_SKIP() << "one hardware thread: the build carries in one pass";
    std::mt19937 rng (2323);
    for (const auto& c : cases)
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (::testing::Message() << c.what << ", round " << round);
            const auto p = projectFor (rng, 17000, c.withClips, c.links, c.firstLinkId);
            ProjectedRenderGraph graph;
            graph.notes = buildTimelineRecordsWithClips (p.freeNotes, p.tracks);
            ASSERT_GE (graph.notes.size(), 16384u); // the size a build carries in runs
            const auto nodes = ProjectedGraphNodes::assign (graph, p.links, [] (const ProjectedRenderGraph&) {});
            const auto once = nodes->carry (p.links);
            expectSameLinks (graph.links, once);
            ASSERT_EQ (nodes->builtCarry != nullptr, c.withClips);
            if (! c.withClips)
                continue;
            // The pairs and starts one pass keeps, for the same links onto the same nodes.
            ProjectedGraphNodes::CarriedLinks record;
            ProjectedGraphNodes::carryKeeping (nodes, p.links, 0, record);
            const auto& built = *nodes->builtCarry;
            EXPECT_EQ (built.pairStart, record.pairStart);
            ASSERT_EQ (built.pairs.size(), once.size());
            for (size_t i = 0; i < once.size(); ++i)
                ASSERT_EQ (built.pairs[i], static_cast<int64_t> ((static_cast<uint64_t> (static_cast<uint32_t> (once[i].slaveNoteId)) << 32)
                                                                 | static_cast<uint32_t> (once[i].masterNoteId)))
                    << i;
        }
}
} // namespace
