// What a clip edit costs the note groups of the looped-clip project (tracks
// of 25 clips, 512 timeline notes a clip; Args: tracks, clips a track):
// the rename when a clip note drawn with the next id moves every clip
// note's graph id, and when one clip note's passes are erased from the
// middle (the ids after them move down), each on groups that a history of
// notes drawn and erased again has left with pages of dropped groups at the
// end; and the shift of every clip note's id when a free note takes the
// next id.

#include "model/IdGroups.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
using namespace Sonvale;

struct Groups
{
    IdGroups groups;
    int32_t lo = 0, hi = 0;        // the clip notes' graph ids
    std::vector<int32_t> middleIds; // the graph ids of one clip note's passes, in the middle clip
};

constexpr int32_t dropped = INT32_MIN;


Groups makeGroups (int tracks, int clips)
{
    const auto project = zibrobench::makeClipProject (tracks, clips);
    const auto graph = buildProjectedRenderGraph (buildTimelineRecordsWithClips ({}, project.tracks), project.links);
    Groups g;
    g.groups = graph.graphIdsByNoteId;
    const auto& records = graph.notes.records();
    g.lo = INT32_MAX;
    g.hi = INT32_MIN;
    for (const auto& r : records)
    {
        g.lo = std::min (g.lo, r.id);
        g.hi = std::max (g.hi, r.id + 1);
    }
    const auto& middle = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    const auto ids = g.groups.at (middle.notes[32].id);
    g.middleIds.assign (ids.begin(), ids.end());
    // Drawn and erased again, 200 times: nine groups a time put last and
    // then dropped, as the builder's history leaves them.
    const auto top = g.hi;
    for (int32_t round = 0; round < 200; ++round)
    {
        std::vector<std::pair<int32_t, int32_t>> joining;
        const int32_t key = -1'000'000 - round * 16;
        for (int32_t pass = 0; pass < 8; ++pass)
        {
            joining.emplace_back (key, top + pass);
            if (pass > 0)
                joining.emplace_back (key - pass, top + pass);
        }
        g.groups = g.groups.renamed ([] (int32_t id) { return id; }, dropped, joining);
        g.groups = g.groups.renamedWithin (top, top + 8, [top] (int32_t id) { return id >= top ? dropped : id; }, dropped, {});
    }
    return g;
}

// Args: tracks, clips a track, and 0: every id moves (the first graph id
// jumped), 1: the ids after the middle clip note's passes move down by eight.
void BM_NoteGroupsRenamedAfterClipEdit (benchmark::State& state)
{
    const auto g = makeGroups (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    const bool all = state.range (2) == 0;
    std::vector<int32_t> idOf (static_cast<size_t> (g.hi - g.lo));
    int32_t next = all ? g.lo + 1'000'000 : g.lo;
    for (int32_t id = g.lo; id < g.hi; ++id)
        idOf[static_cast<size_t> (id - g.lo)] = std::find (g.middleIds.begin(), g.middleIds.end(), id) != g.middleIds.end() ? dropped : next++;
    auto movedFrom = g.hi;
    for (int32_t id = g.lo; id < g.hi; ++id)
        if (idOf[static_cast<size_t> (id - g.lo)] != id)
        {
            movedFrom = id;
            break;
        }
    const auto lo = g.lo, hi = g.hi;
    const auto* const newIds = idOf.data();
    const auto rename = [lo, hi, newIds] (int32_t id) { return id >= lo && id < hi ? newIds[id - lo] : id; };
    size_t shared = 0;
    for (auto _ : state)
    {
        auto renamed = g.groups.renamedWithin (movedFrom, hi, rename, dropped, {});
        shared = renamed.sharedPagesWith (g.groups);
        benchmark::DoNotOptimize (renamed);
    }
    state.counters["pages"] = static_cast<double> (g.groups.pageCount());
    state.counters["shared"] = static_cast<double> (shared);
}
BENCHMARK (BM_NoteGroupsRenamedAfterClipEdit)
    ->Args ({ 1, 2, 0 })
    ->Args ({ 1, 20, 0 })
    ->Args ({ 8, 25, 0 })
    ->Args ({ 8, 25, 1 })
    ->Unit (benchmark::kMicrosecond);

// The renames of BM_NoteGroupsRenamedAfterClipEdit told as stretches of ids
// each moved by one step (or dropped), found from the new ids as the clip
// path finds them: a page whose ids all move by one step keeps its ids and
// takes the step into its shift ("stored": pages whose ids are shared).
void BM_NoteGroupsRenamedByStretchesAfterClipEdit (benchmark::State& state)
{
    const auto g = makeGroups (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    const bool all = state.range (2) == 0;
    std::vector<int32_t> idOf (static_cast<size_t> (g.hi - g.lo));
    int32_t next = all ? g.lo + 1'000'000 : g.lo;
    for (int32_t id = g.lo; id < g.hi; ++id)
        idOf[static_cast<size_t> (id - g.lo)] = std::find (g.middleIds.begin(), g.middleIds.end(), id) != g.middleIds.end() ? dropped : next++;
    auto movedFrom = g.hi;
    for (int32_t id = g.lo; id < g.hi; ++id)
        if (idOf[static_cast<size_t> (id - g.lo)] != id)
        {
            movedFrom = id;
            break;
        }
    const auto lo = g.lo, hi = g.hi;
    const auto* const newIds = idOf.data();
    const auto rename = [lo, hi, newIds] (int32_t id) { return id >= lo && id < hi ? newIds[id - lo] : id; };
    size_t shared = 0, stored = 0, stretchCount = 0;
    for (auto _ : state)
    {
        const auto stretches = IdGroups::stretchesOfRenames (idOf.data(), idOf.size(), lo, dropped);
        auto renamed = g.groups.renamedByStretches (movedFrom, hi, stretches, rename, dropped, {});
        shared = renamed.sharedPagesWith (g.groups);
        stored = renamed.pagesStoredWith (g.groups);
        stretchCount = stretches.size();
        benchmark::DoNotOptimize (renamed);
    }
    state.counters["pages"] = static_cast<double> (g.groups.pageCount());
    state.counters["shared"] = static_cast<double> (shared);
    state.counters["stored"] = static_cast<double> (stored);
    state.counters["stretches"] = static_cast<double> (stretchCount);
}
BENCHMARK (BM_NoteGroupsRenamedByStretchesAfterClipEdit)
    ->Args ({ 1, 2, 0 })
    ->Args ({ 1, 20, 0 })
    ->Args ({ 8, 25, 0 })
    ->Args ({ 8, 25, 1 })
    ->Unit (benchmark::kMicrosecond);

// A free note drawn with the next id: every clip note's graph id moves up by one.
void BM_NoteGroupsShiftedAfterFreeNoteDrawn (benchmark::State& state)
{
    const auto g = makeGroups (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    size_t shared = 0;
    for (auto _ : state)
    {
        auto shifted = g.groups.withIdRangeShifted ({}, g.lo, g.hi, 1, { { g.lo - 1, { g.lo - 1 } } });
        shared = shifted.sharedPagesWith (g.groups);
        benchmark::DoNotOptimize (shifted);
    }
    state.counters["pages"] = static_cast<double> (g.groups.pageCount());
    state.counters["shared"] = static_cast<double> (shared);
}
BENCHMARK (BM_NoteGroupsShiftedAfterFreeNoteDrawn)->Args ({ 1, 2 })->Args ({ 1, 20 })->Args ({ 8, 25 })->Unit (benchmark::kMicrosecond);
} // namespace
