// The cascade's solve of one linked group of clip notes in the looped-clip
// project (25 clips of 64 notes over 8 passes a track; 1 track is 12,800
// timeline notes, 8 tracks 102,400), beside 1,000 free notes:
// BM_ClipGroupSolveAlone solves the group of one clip's first notes (11
// notes in 8 passes) alone, bringing the kept index of clip notes up to date
// first as the processor does, after a write to one clip note (a new
// revision of its clip, as a cascade's write gives); BM_ClipGroupSolveWhole
// is the whole-project solve the same edit took before.
// BM_ClipGroupSolveBeside/tracks/case: the same group alone with one more
// member that the solve once left to the whole-project solve: case 1 a
// link from a clip note's third pass to the group's note in the second
// pass, by their repeat ids; case 2 a free note linked to the group just
// after its first clip note, within the timeline's start tolerance, with
// another free note at the clip note's start; case 3 the link of case 1
// asked about by its ends (repeat ids), as a ratio edit of that link asks;
// case 4 a free note linked to the group whose id is also the source of
// another clip's note; case 5 the link of case 1 from a clip note whose id
// a note of another clip has too; case 6 a stored note carrying a clip
// instance's projection fields, as loaded data may ("alone" is 1 when the
// group was solved alone).

#include "harmony/ClipNoteSources.h"
#include "harmony/LinkStore.h"
#include "harmony/SolvedProject.h"
#include "harmony/StoredNoteStarts.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <utility>

namespace
{
struct Project
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::Track> tracks;
    Sonvale::harmony::LinkStore store;
    std::unordered_map<int32_t, const Sonvale::Note*> freeById;
};

// Two free notes a hair apart at the start of the clip's second note (within
// the timeline's start tolerance of it and of each other), the first linked
// to that clip note at 7/4.
void linkFreeNoteWithinTolerance (Project& p, const Sonvale::Clip& clip)
{
    const float start = clip.startBeat + clip.notes[1].startBeat;
    for (const auto& [id, at] : { std::pair { 2'000'000, start + 0.00005f }, std::pair { 2'000'001, start } })
    {
        Sonvale::Note n;
        n.id = id;
        n.startBeat = at;
        n.lengthBeats = 0.25f;
        p.notes.push_back (n);
    }
    p.store.appendLink ({ 1'000'000, 2'000'000, clip.notes[1].id, 7, 4, 0 });
}

void makeProject (Project& p, int trackCount)
{
    auto clips = zibrobench::makeClipProject (trackCount);
    p.tracks = std::move (clips.tracks);
    p.notes = zibrobench::freeNotesBesideClips (1000);
    for (const auto& l : clips.links)
        p.store.appendLink (l);
    for (const auto& n : p.notes)
        p.freeById.emplace (n.id, &n);
}

int32_t seedOf (const Project& p) { return p.tracks.front().clips[12].notes[1].id; }

void BM_ClipGroupSolveAlone (benchmark::State& state)
{
    Project p;
    makeProject (p, (int) state.range (0));
    Sonvale::harmony::ClipNoteSources index;
    index.refresh (p.tracks);
    Sonvale::harmony::SolvedProject::PartSource source;
    source.freeNote = [&p] (int32_t id) -> const Sonvale::Note* {
        const auto it = p.freeById.find (id);
        return it != p.freeById.end() ? it->second : nullptr;
    };
    source.namesOtherNote = [] (int32_t) { return true; };
    source.clipNotes = &index;
    const std::vector<int32_t> seeds { seedOf (p) };
    int key = 48;
    for (auto _ : state)
    {
        p.tracks.front().clips[12].notes.edit()[1].midiNote = key = key == 48 ? 49 : 48;
        index.refresh (p.tracks);
        auto part = Sonvale::harmony::SolvedProject::solveGroupsOf (seeds, p.notes, p.tracks, p.store, source);
        if (! part)
            state.SkipWithError ("the group was not solved alone");
        benchmark::DoNotOptimize (part);
    }
}

void BM_ClipGroupSolveWhole (benchmark::State& state)
{
    Project p;
    makeProject (p, (int) state.range (0));
    for (auto _ : state)
    {
        Sonvale::harmony::SolvedProject whole (p.notes, p.tracks, p.store.links());
        benchmark::DoNotOptimize (whole.frequencyOf (seedOf (p)));
    }
}
} // namespace

void BM_ClipGroupSolveBeside (benchmark::State& state)
{
    Project p;
    makeProject (p, (int) state.range (0));
    const auto& clip = p.tracks.front().clips[12];
    std::vector<int32_t> seeds { seedOf (p) };
    const auto crossPass = [&] (int32_t slave) {
        p.store.appendLink ({ 1'000'000, slave, Sonvale::projectedClipNoteId (clip.id, clip.notes[1].id, 1), 5, 4, 0 });
    };
    const auto freeNote = [&] (int32_t id, float at) {
        Sonvale::Note n;
        n.id = id;
        n.startBeat = at;
        n.lengthBeats = 0.25f;
        p.notes.push_back (n);
    };
    if (state.range (1) == 1)
        crossPass (Sonvale::projectedClipNoteId (clip.id, clip.notes[20].id, 2));
    else if (state.range (1) == 3)
    {
        crossPass (Sonvale::projectedClipNoteId (clip.id, clip.notes[20].id, 2));
        seeds = { p.store.links().back().slaveNoteId, p.store.links().back().masterNoteId };
    }
    else if (state.range (1) == 4)
    {
        freeNote (2'000'000, 2.0f);
        p.store.appendLink ({ 1'000'000, 2'000'000, clip.notes[1].id, 7, 4, 0 });
        p.tracks.front().clips[13].notes.edit()[5].sourceNoteId = 2'000'000;
    }
    else if (state.range (1) == 5)
    {
        p.tracks.front().clips[14].notes.edit()[20].id = clip.notes[20].id;
        crossPass (clip.notes[20].id);
    }
    else if (state.range (1) == 6)
    {
        freeNote (2'000'000, 2.0f);
        p.notes.back().fromClipId = clip.id;
    }
    else
    {
        linkFreeNoteWithinTolerance (p, clip);
    }
    p.freeById.clear();
    for (const auto& n : p.notes)
        p.freeById.emplace (n.id, &n);
    Sonvale::harmony::ClipNoteSources index;
    index.refresh (p.tracks);
    Sonvale::harmony::SolvedProject::PartSource source;
    source.freeNote = [&p] (int32_t id) -> const Sonvale::Note* {
        const auto it = p.freeById.find (id);
        return it != p.freeById.end() ? it->second : nullptr;
    };
    source.namesOtherNote = [] (int32_t) { return true; };
    source.clipNotes = &index;
    int key = 48;
    bool alone = true;
    for (auto _ : state)
    {
        p.tracks.front().clips[12].notes.edit()[1].midiNote = key = key == 48 ? 49 : 48;
        index.refresh (p.tracks);
        if (auto part = Sonvale::harmony::SolvedProject::solveGroupsOf (seeds, p.notes, p.tracks, p.store, source))
            benchmark::DoNotOptimize (part);
        else
        {
            alone = false;
            Sonvale::harmony::SolvedProject whole (p.notes, p.tracks, p.store.links());
            benchmark::DoNotOptimize (whole.frequencyOf (seeds.front()));
        }
    }
    state.counters["alone"] = alone ? 1 : 0;
}

// BM_ClipGroupSolveWithinTolerance/free notes/kept: case 2 of
// BM_ClipGroupSolveBeside on one track beside 1k to 100k free notes, the
// stored starts read from the kept index (kept 1, refreshed each solve as
// the processor does, with nothing written between) or from every stored
// note (kept 0).
void BM_ClipGroupSolveWithinTolerance (benchmark::State& state)
{
    Project p;
    auto clips = zibrobench::makeClipProject (1);
    p.tracks = std::move (clips.tracks);
    p.notes = zibrobench::freeNotesBesideClips ((int) state.range (0));
    for (const auto& l : clips.links)
        p.store.appendLink (l);
    const auto& clip = p.tracks.front().clips[12];
    linkFreeNoteWithinTolerance (p, clip);
    for (const auto& n : p.notes)
        p.freeById.emplace (n.id, &n);
    Sonvale::harmony::ClipNoteSources index;
    index.refresh (p.tracks);
    Sonvale::harmony::StoredNoteStarts starts;
    Sonvale::NoteChangeHint nothingWritten;
    nothingWritten.to = 1;
    starts.refresh (p.notes, nothingWritten); // every note, the first time
    nothingWritten.everyNote = false;
    Sonvale::harmony::SolvedProject::PartSource source;
    source.freeNote = [&p] (int32_t id) -> const Sonvale::Note* {
        const auto it = p.freeById.find (id);
        return it != p.freeById.end() ? it->second : nullptr;
    };
    source.namesOtherNote = [] (int32_t) { return true; };
    source.clipNotes = &index;
    source.anyStoredFromClip = [] { return false; };
    if (state.range (1) == 1)
        source.storedStarts = [&]() -> const Sonvale::harmony::StoredNoteStarts& {
            nothingWritten.from = nothingWritten.to++;
            starts.refresh (p.notes, nothingWritten);
            return starts;
        };
    const std::vector<int32_t> seeds { seedOf (p) };
    for (auto _ : state)
    {
        auto part = Sonvale::harmony::SolvedProject::solveGroupsOf (seeds, p.notes, p.tracks, p.store, source);
        if (! part)
            state.SkipWithError ("the group was not solved alone");
        benchmark::DoNotOptimize (part);
    }
}

// BM_ClipGroupSolveManyClips/clips: case 3 of BM_ClipGroupSolveBeside (the
// seeds two repeat ids) with 25 to 800 clips (1 to 32 tracks): what finding
// the instances with a repeat id costs as clips are added. One solve before
// the timed ones, as the processor keeps the index between edits.
void BM_ClipGroupSolveManyClips (benchmark::State& state)
{
    Project p;
    makeProject (p, (int) state.range (0) / 25);
    const auto& clip = p.tracks.front().clips[12];
    p.store.appendLink ({ 1'000'000, Sonvale::projectedClipNoteId (clip.id, clip.notes[20].id, 2),
                          Sonvale::projectedClipNoteId (clip.id, clip.notes[1].id, 1), 5, 4, 0 });
    const std::vector<int32_t> seeds { p.store.links().back().slaveNoteId, p.store.links().back().masterNoteId };
    Sonvale::harmony::ClipNoteSources index;
    index.refresh (p.tracks);
    Sonvale::harmony::SolvedProject::PartSource source;
    source.freeNote = [&p] (int32_t id) -> const Sonvale::Note* {
        const auto it = p.freeById.find (id);
        return it != p.freeById.end() ? it->second : nullptr;
    };
    source.namesOtherNote = [] (int32_t) { return true; };
    source.clipNotes = &index;
    source.anyStoredFromClip = [] { return false; };
    benchmark::DoNotOptimize (Sonvale::harmony::SolvedProject::solveGroupsOf (seeds, p.notes, p.tracks, p.store, source));
    int key = 48;
    for (auto _ : state)
    {
        p.tracks.front().clips[12].notes.edit()[1].midiNote = key = key == 48 ? 49 : 48;
        index.refresh (p.tracks);
        auto part = Sonvale::harmony::SolvedProject::solveGroupsOf (seeds, p.notes, p.tracks, p.store, source);
        if (! part)
            state.SkipWithError ("the group was not solved alone");
        benchmark::DoNotOptimize (part);
    }
    state.counters["clips"] = static_cast<double> (index.clips().size());
}

BENCHMARK (BM_ClipGroupSolveAlone)->Arg (1)->Arg (8)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ClipGroupSolveWhole)->Arg (1)->Arg (8)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ClipGroupSolveBeside)->ArgsProduct ({ { 1, 8 }, { 1, 2, 3, 4, 5, 6 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ClipGroupSolveManyClips)->Arg (25)->Arg (200)->Arg (800)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ClipGroupSolveWithinTolerance)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
