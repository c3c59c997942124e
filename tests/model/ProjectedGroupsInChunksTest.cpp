// The note groups of a projected graph, built in chunks for large timelines,
// against the plain pass over the same notes (each free note reset and added
// under its id; each clip note's graph id under its source and, when it has
// one of its own, under its timeline id): the same keys in the same order,
// the same lists, the same index tables (members in the same slots) and pages.

#include "model/IdGroups.h"
#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/ProjectedRenderBuild.h"
#include "model/RenderNote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace
{
using Sonvale::IdGroups;
using Sonvale::Note;

IdGroups plainGroups (const std::vector<Note>& timeline, const std::vector<Note>& graphNotes)
{
    IdGroups::Builder groups;
    std::set<int32_t> sources;
    size_t freeNotes = 0, ownKeys = 0;
    for (size_t i = 0; i < timeline.size(); ++i)
    {
        const auto& t = timeline[i];
        if (t.fromClipId < 0)
        {
            ++freeNotes;
            groups.reset (t.id);
            groups.add (t.id, t.id);
            continue;
        }
        const auto source = t.sourceNoteId >= 0 ? t.sourceNoteId : t.id;
        groups.add (source, graphNotes[i].id);
        sources.insert (source);
        if (t.id != source)
        {
            groups.add (t.id, graphNotes[i].id);
            ++ownKeys;
        }
    }
    // The index sized for the free notes, the sources and the own timeline ids.
    groups.expectKeys (freeNotes + sources.size() + ownKeys);
    return groups.build();
}

void expectSlotForSlot (const IdGroups& got, const IdGroups& want)
{
    ASSERT_EQ (got.size(), want.size());
    ASSERT_EQ (got.pageCount(), want.pageCount());
    auto next = got.begin();
    for (const auto& [key, ids] : want)
    {
        ASSERT_NE (next, got.end());
        ASSERT_EQ (next->first, key);
        ASSERT_TRUE (std::equal (ids.begin(), ids.end(), next->second.begin(), next->second.end())) << key;
        ++next;
    }
    ASSERT_EQ (next, got.end());
    std::vector<std::pair<int32_t, uint32_t>> a, b;
    got.keyIndex().forEach ([&a] (int32_t key, uint32_t at) { a.emplace_back (key, at); });
    want.keyIndex().forEach ([&b] (int32_t key, uint32_t at) { b.emplace_back (key, at); });
    ASSERT_EQ (got.keyIndex().tableCount(), want.keyIndex().tableCount());
    ASSERT_EQ (a, b);
}

// What keeps the keys of free notes, sources and own timeline ids apart,
// and the ways a project breaks that.
enum class Shape
{
    apart,            // free ids and sources distinct, not negative; own timeline ids negative
    ownIdPositive,    // one clip note with a positive timeline id of its own
    freeIsSource,     // one free note under a source's id
    freeRepeated,     // two free notes with one id
    freeNegative,     // one free note with a negative id
    sourcesScattered, // sources spread too far for offsets
    count
};

std::vector<Note> projectFor (std::mt19937& rng, size_t size, Shape shape)
{
    const auto pick = [&rng] (uint32_t n) { return static_cast<int32_t> (rng() % n); };
    // Free ids from 1 up, sources above them (or scattered), own timeline
    // ids negative; a clip with no source ids has its notes' ids as sources.
    std::vector<Note> notes;
    notes.reserve (size);
    int32_t nextFree = 1, nextOwn = -1;
    int32_t nextSource = 10'000'000;
    const int32_t freeShare = pick (4) == 0 ? 0 : 1 + pick (40); // percent
    int32_t clipId = 0;
    std::vector<int32_t> sourcesMade;
    while (notes.size() < size)
    {
        if (pick (100) < freeShare)
        {
            Note n;
            n.id = nextFree;
            nextFree += 1 + pick (3);
            n.trackId = pick (4);
            notes.push_back (n);
            continue;
        }
        // A clip: a few passes over its sources, the passes interleaved
        // with free notes now and then.
        const int32_t sources = 1 + pick (pick (8) == 0 ? 200 : 24);
        const int32_t passes = 1 + pick (6);
        const bool ownSources = pick (5) != 0;
        const bool ownIds = pick (3) != 0;
        std::vector<int32_t> ids (static_cast<size_t> (sources));
        for (auto& id : ids)
        {
            id = shape == Shape::sourcesScattered && pick (2) == 0 ? 20'000'000 + pick (1'000'000'000) : nextSource++;
            sourcesMade.push_back (id);
        }
        ++clipId;
        for (int32_t p = 0; p < passes && notes.size() < size; ++p)
            for (int32_t s = 0; s < sources && notes.size() < size; ++s)
            {
                Note n;
                n.fromClipId = clipId;
                n.fromClipRepeatIndex = p;
                n.trackId = clipId % 5;
                if (ownSources)
                {
                    n.sourceNoteId = ids[static_cast<size_t> (s)];
                    n.id = ownIds ? nextOwn-- : n.sourceNoteId;
                }
                else
                    n.id = ids[static_cast<size_t> (s)]; // its own source
                notes.push_back (n);
                if (freeShare != 0 && pick (200) == 0 && notes.size() < size)
                {
                    Note f;
                    f.id = nextFree++;
                    notes.push_back (f);
                }
            }
    }
    // The one note that breaks the shape, somewhere in the timeline.
    const auto someNote = [&] (bool clip) -> Note* {
        const auto from = static_cast<size_t> (pick (static_cast<uint32_t> (notes.size())));
        for (size_t k = 0; k < notes.size(); ++k)
            if (auto& n = notes[(from + k) % notes.size()]; (n.fromClipId >= 0) == clip)
                return &n;
        return nullptr;
    };
    const auto freeNote = [&] {
        if (auto* n = someNote (false))
            return n;
        auto& n = notes[static_cast<size_t> (pick (static_cast<uint32_t> (notes.size())))];
        n = Note {};
        return &n;
    };
    switch (shape)
    {
        case Shape::ownIdPositive:
            if (auto* n = someNote (true))
                n->id = nextSource + 5;
            break;
        case Shape::freeIsSource:
            if (! sourcesMade.empty())
                freeNote()->id = sourcesMade[static_cast<size_t> (pick (static_cast<uint32_t> (sourcesMade.size())))];
            break;
        case Shape::freeRepeated:
        {
            auto* a = freeNote();
            a->id = 7;
            Note b;
            b.id = 7;
            notes[static_cast<size_t> (pick (static_cast<uint32_t> (notes.size())))] = b;
            break;
        }
        case Shape::freeNegative: freeNote()->id = -3; break;
        default: break;
    }
    return notes;
}

TEST (ProjectedGroupsInChunks, SameGroupsAsThePlainPassSlotForSlot)
{
    const size_t sizes[] = { 1'000, 16'383, 16'384, 16'385, 24'577, 40'000 };
    uint32_t seed = 1;
    for (const auto size : sizes)
        for (int s = 0; s < static_cast<int> (Shape::count); ++s)
            for (int round = 0; round < 3; ++round, ++seed)
            {
                std::mt19937 rng (seed);
                const auto shape = static_cast<Shape> (s);
                const auto notes = projectFor (rng, size + rng() % 3000, shape);
                SCOPED_TRACE (::testing::Message() << "seed " << seed << " size " << notes.size() << " shape " << s);

                const auto graph = Sonvale::buildProjectedHarmonicGraph (notes, {});
                const auto want = plainGroups (notes, graph.notes);
                ASSERT_NO_FATAL_FAILURE (expectSlotForSlot (graph.graphIdsByNoteId, want));

                auto records = Sonvale::buildProjectedRenderGraph (Sonvale::RenderNoteList (notes), {});
                ASSERT_NO_FATAL_FAILURE (expectSlotForSlot (records.graphIdsByNoteId, want));

                bool sawAlongside = false;
                auto atOnce = Sonvale::buildProjectedRenderGraph (Sonvale::RenderNoteList (notes), {},
                                                                  [&sawAlongside] (const auto&) { sawAlongside = true; });
                ASSERT_TRUE (sawAlongside);
                ASSERT_NO_FATAL_FAILURE (expectSlotForSlot (atOnce.graphIdsByNoteId, want));

                // The nodes and ids given in chunks are the ones one pass gives.
                Sonvale::ProjectedRenderGraph inChunks, inOnePass;
                inChunks.notes = Sonvale::RenderNoteList (notes);
                inOnePass.notes = Sonvale::RenderNoteList (notes);
                const auto chunked = Sonvale::ProjectedGraphNodes::assign (inChunks, {}, [] (const auto&) {});
                const auto whole = Sonvale::ProjectedGraphNodes::assign (inOnePass, {});
                ASSERT_TRUE (chunked->sameNodesAs (*whole));
                size_t wrongIds = 0;
                for (size_t i = 0; i < notes.size(); ++i)
                    wrongIds += inChunks.notes.records()[i].id != inOnePass.notes.records()[i].id ? 1 : 0;
                ASSERT_EQ (wrongIds, 0u);

                // What runs beside the carry and the groups reads every graph id given.
                Sonvale::ProjectedRenderGraph withBeside;
                withBeside.notes = Sonvale::RenderNoteList (notes);
                size_t idsBeside = 0, wrongBeside = 0;
                Sonvale::ProjectedGraphNodes::assign (withBeside, {}, [] (const auto&) {}, [&] (const Sonvale::ProjectedRenderGraph& g) {
                    idsBeside = g.notes.size();
                    for (size_t i = 0; i < g.notes.size(); ++i)
                        wrongBeside += g.notes.records().idAt (i) != inOnePass.notes.records().idAt (i) ? 1 : 0;
                });
                ASSERT_EQ (idsBeside, notes.size());
                ASSERT_EQ (wrongBeside, 0u);
                ASSERT_NO_FATAL_FAILURE (expectSlotForSlot (withBeside.graphIdsByNoteId, want));
            }
}
} // namespace

namespace
{
// Clip notes whose sources are drawn from a window `width` ids wide, half
// of them with an own (negative) timeline id: the window is as dense as the
// chunks count sources by, or too sparse for it, or for any count.
TEST (ProjectedGroupsInChunks, SourcesOverWindowsOfEveryWidthGiveTheOnePassNodes)
{
    const size_t count = 40'000;
    for (const double widthPerNote : { 0.05, 0.5, 0.9, 1.1, 2.0, 3.9, 4.2, 30.0 })
    {
        SCOPED_TRACE (::testing::Message() << "window " << widthPerNote << " ids a note");
        std::mt19937 rng (static_cast<uint32_t> (widthPerNote * 100));
        const auto width = static_cast<uint32_t> (widthPerNote * static_cast<double> (count)) + 1;
        std::vector<Note> notes (count);
        int32_t own = -1;
        for (size_t i = 0; i < count; ++i)
        {
            auto& n = notes[i];
            n.fromClipId = 1 + static_cast<int32_t> (i / 500);
            n.fromClipRepeatIndex = static_cast<int32_t> (i % 4);
            n.trackId = static_cast<int32_t> (i % 3);
            n.sourceNoteId = 1'000 + static_cast<int32_t> (rng() % width);
            n.id = rng() % 2 == 0 ? own-- : n.sourceNoteId;
        }
        Sonvale::ProjectedRenderGraph inChunks, inOnePass;
        inChunks.notes = Sonvale::RenderNoteList (notes);
        inOnePass.notes = Sonvale::RenderNoteList (notes);
        const auto chunked = Sonvale::ProjectedGraphNodes::assign (inChunks, {}, [] (const auto&) {});
        const auto whole = Sonvale::ProjectedGraphNodes::assign (inOnePass, {});
        ASSERT_TRUE (chunked->sameNodesAs (*whole));
        size_t wrongIds = 0;
        for (size_t i = 0; i < count; ++i)
            wrongIds += inChunks.notes.records().idAt (i) != inOnePass.notes.records().idAt (i) ? 1 : 0;
        ASSERT_EQ (wrongIds, 0u);
        std::vector<Note> graphNotes (notes);
        for (size_t i = 0; i < count; ++i)
            graphNotes[i].id = inOnePass.notes.records().idAt (i);
        ASSERT_NO_FATAL_FAILURE (expectSlotForSlot (inChunks.graphIdsByNoteId, plainGroups (notes, graphNotes)));
    }
}
} // namespace
